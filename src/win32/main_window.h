#pragma once
// Form1 on Windows' own controls: the face the presenter draws on. It builds
// the window and its controls, forwards clicks and ticks to the presenter,
// carries work posted from the procedure's thread over to the window's
// thread, and holds input off while a procedure runs.
//
// Building it connects to the device and shows the outcome; main shows it
// only after that.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "presenter/main_window_presenter.h"
#include "presenter/window_face.h"
#include "procedures/device.h"
#include "win32/posted_work.h"
#include "win32/state_report.h"
#include "win32/window_font.h"

namespace vestrel::win32 {

class TForm1 final : public WindowFace {
 public:
  // Builds the window, hidden, with its controls and its presenter, and
  // starts the presenter. Throws std::runtime_error when Windows refuses the
  // window.
  TForm1(HINSTANCE instance, Device& device);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // The presenter the operator's input goes to.
  [[nodiscard]] const MainWindowPresenter& Presenter() const { return presenter_; }
  // Shows the window where PlaceMainWindow puts it on its monitor.
  void Show(int showCommand);

  // Input for the main window and its controls is dropped while a procedure
  // runs; the message loop asks here before it dispatches.
  [[nodiscard]] bool HoldsOff(const MSG& message) const;
  [[nodiscard]] HWND Handle() const { return window_; }

  // WindowFace
  void ShowStatus(const std::string& text, bool bold) override;
  void ShowProgress(int maximum, int position) override;
  void ShowBusy(bool busy) override;
  void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override;
  std::optional<std::string> AskForFile(const FileRequest& request) override;
  void ShowAboutBox(const AboutContent& content) override;
  void CloseWindow() override;
  void Beep() override;
  void PostToWindowThread(std::function<void()> work) override;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void Layout(int dpi);
  void FitStatusFont();
  void OnCommand(int id, int code);
  void Paint();

  HINSTANCE instance_;
  HWND window_ = nullptr;
  int dpi_ = 96;
  std::unique_ptr<WindowFont> font_;
  std::unique_ptr<WindowFont> boldFont_;
  std::unique_ptr<WindowFont> statusFont_;  // narrowed for the status text, when it needs that
  bool bold_ = false;
  bool busy_ = false;
  HWND lastFocus_ = nullptr;  // the control that had the focus when the window was last active
  std::wstring status_;
  StateReport report_;
  std::unique_ptr<PostedWork> posted_;  // made with the window
  // Declared last, so that it goes (waiting for its procedure) before the
  // fonts, the report and the posted work it draws through.
  MainWindowPresenter presenter_;
};

}  // namespace vestrel::win32
