#pragma once
// Form1, the operator's window drawn with Qt: what an upload and a read-back
// cover, the four buttons, the progress bar and the status line. It draws
// what its presenter tells it and forwards the operator's clicks and ticks
// to it; what the window does is the presenter's (presenter/).
//
// Building it connects to the device and shows the outcome; main shows it
// only after that.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "presenter/main_window_presenter.h"
#include "presenter/window_face.h"
#include "procedures/device.h"

class QCheckBox;
class QCloseEvent;
class QMoveEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vestrel::qt {

class InputBlocker;
class OperatorDialogs;

class TForm1 final : public QWidget, public WindowFace {
 public:
  TForm1(Device& device, OperatorDialogs& dialogs, QWidget* parent = nullptr);
  ~TForm1() override;

  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // True while a procedure runs.
  bool Busy() const { return presenter_.Busy(); }

  // Where the window goes on its screen: the place it always had when it
  // fits the screen's available area, else inside that area. Before it is
  // shown the frame is not known yet and the client area stands for it;
  // once the window manager has framed it, the frame counts.
  void PlaceOnScreen();

  // Controls, in tab order.
  QGroupBox* GroupBox1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QFrame* Panel1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button6 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QCheckBox* CheckBox4 = nullptr;
  QCheckBox* CheckBox6 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLabel* Label2 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;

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

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void BuildControls();
  void ConnectControls();

  OperatorDialogs& dialogs_;
  MainWindowPresenter presenter_;
  std::unique_ptr<InputBlocker> inputBlocker_;  // while busy
  bool placedInFrame_ = false;                  // placed again once framed
};

}  // namespace vestrel::qt
