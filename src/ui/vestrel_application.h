#pragma once
// The application object. An error raised in any handler while the event
// loop runs is caught here and shown in a message box; the program goes on.

#include <QApplication>

namespace vestrel::qt {

class OperatorDialogs;

class VestrelApplication final : public QApplication {
 public:
  VestrelApplication(int& argc, char** argv);

  // Where error boxes open; must outlive the event loop.
  void SetDialogs(OperatorDialogs* dialogs) { dialogs_ = dialogs; }

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  void Report(const QString& text);

  OperatorDialogs* dialogs_ = nullptr;
};

}  // namespace vestrel::qt
