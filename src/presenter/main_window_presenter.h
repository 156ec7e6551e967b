#pragma once
// Form1's behaviour, whatever toolkit draws it: the connection at start and
// what the status line then shows, the parts the check boxes choose, the
// four buttons' handlers, the busy state while a procedure runs, the status
// text and its bold state, the progress bar, the dialogs and message boxes in
// their order, and how the window closes. A face draws what it is told
// (WindowFace) and forwards the operator's input here; both faces share this
// one behaviour.
//
// Threads: the presenter is made and called on the window's thread. A
// procedure runs on a worker thread of its own; the window operations it
// calls come back to the window's thread through the face's
// PostToWindowThread, so the window keeps painting while the device works.
// Input is held off meanwhile (Busy()).

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/outcome.h"
#include "presenter/window_face.h"
#include "procedures/device.h"
#include "procedures/window_ops.h"

namespace vestrel {

// The program's title: the main window's caption and every message box's.
inline constexpr const char* ProgramTitle = "Vestrel";

// The text of an error box: the error's own text, with a full stop appended
// unless it ends in one. For errors raised inside a procedure (shown by the
// presenter) and for those the face's toolkit raises while starting or in
// its event loop (shown by the face).
[[nodiscard]] std::string ErrorBoxText(std::string text);

// The about box's texts.
[[nodiscard]] AboutContent AboutBoxContent();

// A point on the screen.
struct ScreenPoint {
  int Left = 0;
  int Top = 0;
};
// A rectangle on the screen (the part of it windows may use).
struct ScreenArea {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};
// Where the main window's frame stands when the screen has room for it there.
inline constexpr ScreenPoint MainWindowPosition{435, 162};

// Where the main window's frame goes: at MainWindowPosition when a frame of this
// size fits the screen's available area there, else moved inside that area
// (its top left corner first, should the frame be larger than the area).
[[nodiscard]] ScreenPoint PlaceMainWindow(const ScreenArea& available, int frameWidth, int frameHeight);

class MainWindowPresenter final {
 public:
  MainWindowPresenter(Device& device, WindowFace& face);
  // Waits for a procedure still running (the face keeps serving
  // PostToWindowThread until Busy() is false before it destroys us).
  ~MainWindowPresenter();

  MainWindowPresenter(const MainWindowPresenter&) = delete;
  MainWindowPresenter& operator=(const MainWindowPresenter&) = delete;

  // The connection made while the window is built: OpenLink, the version
  // probe, and the status line with its outcome (bold for the rest of the
  // run when the link could not be opened). Runs before the window is shown.
  void Start();

  // The check boxes: their state at creation, and the operator's ticks.
  [[nodiscard]] bool Checked(CheckBox box) const;
  void SetChecked(CheckBox box, bool ticked);

  // The buttons. Ignored while a procedure runs.
  void Button1Click();  // "Загрузка": the upload, on a worker thread
  void Button2Click();  // "Считывание": the read-back, on a worker thread
  void Button5Click();  // "О программе": the about box
  void Button6Click();  // "Выход": disconnect, close the link, close the window

  // The window is being closed by other means (close box, system menu,
  // Alt+F4): true when it may close (no disconnect is sent); false while a
  // procedure runs, with a beep, so that the operator knows the attempt was
  // heard and refused (the status line keeps the step the procedure is at).
  [[nodiscard]] bool CloseQuery();

  // True while a procedure runs.
  [[nodiscard]] bool Busy() const { return busy_; }

  // What the window shows (for the faces' first drawing and for tests).
  [[nodiscard]] std::string StatusText() const;
  [[nodiscard]] bool StatusBold() const;
  [[nodiscard]] int ProgressMaximum() const;
  [[nodiscard]] int ProgressPositionNow() const;
  // The outcome of the last procedure that ended (start-up included).
  [[nodiscard]] std::optional<Outcome> LastOutcome() const;

 private:
  class Operations;  // the window operations the procedures call

  void RunProcedure(Outcome (*procedure)(Device&, WindowOps&));
  void Finish(const std::optional<Outcome>& outcome, const std::string& error);
  void ShowError(const std::string& text);
  // The status line as the face last drew it, and drawing it anew (both on
  // the window's thread only).
  void DrawStatus();
  void DrawPendingStatus();

  Device& device_;
  WindowFace& face_;
  std::thread::id windowThread_;
  std::thread worker_;
  bool busy_ = false;
  std::atomic<bool> checked_[4];

  mutable std::mutex mutex_;  // guards what the worker and the window thread both read
  std::string status_;
  bool bold_ = false;
  int progressMax_ = 100;
  int progressPosition_ = 0;
  std::string openFileName_;
  std::string saveFileName_ = "П572-Х.p572";
  std::optional<Outcome> last_;

  std::string drawnStatus_;  // window thread only
  bool drawnBold_ = false;

  friend class Operations;
};

}  // namespace vestrel
