#pragma once
// While a procedure runs, the main window keeps painting but takes no
// input, as under a modal dialog: mouse, keyboard, wheel, touch and context
// menu events aimed at it are dropped. Windows of their own (the file
// dialogs and message boxes a procedure opens) work as usual. No control is
// disabled, so nothing changes its look.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vestrel::qt {

class InputBlocker final : public QObject {
 public:
  // Starts blocking the window's input; stops when destroyed.
  explicit InputBlocker(QWidget* window);
  ~InputBlocker() override;

  InputBlocker(const InputBlocker&) = delete;
  InputBlocker& operator=(const InputBlocker&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace vestrel::qt
