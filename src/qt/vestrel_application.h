#pragma once
// The application object. It speaks Russian in Qt's own windows too (file
// dialogs, message box buttons), as in every text of the program. An error
// raised in any handler while the event loop runs is caught here and shown
// in a message box; the program goes on.

#include <QApplication>
#include <QTranslator>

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
  QTranslator qtTranslator_;
};

}  // namespace vestrel::qt
