#pragma once
// Form1, the operator's window: what an upload and a read-back cover, the
// four buttons, the progress bar and the status line. Building it connects
// to the device and shows the outcome; it is shown only after that.
//
// The procedures run on a worker thread while the window goes on painting
// and takes no input (see InputBlocker); the window operations they call
// are carried over to the window's thread and wait there for their effect,
// so they keep their order, and the dialogs and message boxes open on the
// window's thread. Each button handler returns once its work is done.

#include <functional>
#include <string>

#include <QString>
#include <QWidget>

#include "procedures/device.h"
#include "procedures/window_ops.h"

class QCheckBox;
class QCloseEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vestrel::qt {

class OperatorDialogs;

class TForm1 final : public QWidget, public WindowOps {
 public:
  TForm1(Device& device, OperatorDialogs& dialogs, QWidget* parent = nullptr);
  ~TForm1() override;

  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Event handlers.
  void Button1Click();  // "Загрузка": the upload
  void Button2Click();  // "Считывание": the read-back
  void Button5Click();  // "О программе": the about box
  void Button6Click();  // "Выход": disconnect, close the link, close the window

  // True while a procedure runs.
  bool Busy() const { return busy_; }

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

  // Window operations; callable from any thread.
  void SetStatus(const std::string& text) override;
  void RepaintStatus() override;
  void RepaintWindow() override;
  int ProgressMax() override;
  void SetProgressMax(int value) override;
  int ProgressPosition() override;
  void SetProgressPosition(int value) override;
  void ShowMessage(const std::string& text) override;
  bool IsChecked(CheckBox box) override;
  void ExecuteOpenDialog(const std::string& initialDir, const std::function<void()>& accepted) override;
  std::string OpenDialogFileName() override;
  bool ExecuteSaveDialog(const std::string& initialDir) override;
  std::string SaveDialogFileName() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  // Runs `procedure` on a worker thread; the window paints but takes no
  // input until it has ended. An error it raises is raised again here.
  void RunProcedure(const std::function<void()>& procedure);
  // Runs a handler body; an error it raises is shown in a message box.
  void Guarded(const std::function<void()>& body);
  // Runs `work` on the window's thread and waits for it.
  void OnGui(const std::function<void()>& work);

  Device& device_;
  OperatorDialogs& dialogs_;
  bool busy_ = false;
  QString openFileName_;                                     // OpenDialog1's file name
  QString saveFileName_ = QString::fromUtf8("П572-Х.p572");  // SaveDialog1's file name
};

}  // namespace vestrel::qt
