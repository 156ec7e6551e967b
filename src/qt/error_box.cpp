#include "qt/error_box.h"

#include "qt/operator_dialogs.h"

namespace vestrel::qt {

QString WithFullStop(const QString& text) {
  return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

void ShowErrorBox(OperatorDialogs& dialogs, QWidget* parent, const QString& text) {
  dialogs.Message(parent, QString::fromUtf8(ProgramTitle), WithFullStop(text), MessageKind::Error);
}

}  // namespace vestrel::qt
