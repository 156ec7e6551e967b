/*
 * Sets the application's identity and turns an exception that escapes an event handler into an
 * error box, shown through the dialogs given to SetDialogs.
 */
#include "ui/vestrel_application.h"

#include <exception>

#include "ui/error_box.h"
#include "ui/operator_dialogs.h"

namespace vestrel::qt {

VestrelApplication::VestrelApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("vestrel"));
  setApplicationDisplayName(QString::fromUtf8(ProgramTitle));
  setApplicationVersion(QStringLiteral("1.3"));
}

bool VestrelApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    Report(QString::fromUtf8(e.what()));
  } catch (...) {
    Report(QStringLiteral("Неизвестная ошибка"));
  }
  // After an exception the event is reported to Qt as not handled.
  return false;
}

void VestrelApplication::Report(const QString& text) {
  // Until SetDialogs has been called, the error is dropped.
  if (dialogs_ == nullptr) return;
  ShowErrorBox(*dialogs_, activeWindow(), text);
}

}  // namespace vestrel::qt
