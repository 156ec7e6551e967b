/*
 * Wraps the error text with ErrorBoxText and passes it to the dialogs object, so callers supply
 * only the bare message.
 */
#include "qt/error_box.h"

#include "presenter/main_window_presenter.h"
#include "qt/operator_dialogs.h"

namespace vestrel::qt {

void ShowErrorBox(OperatorDialogs& dialogs, QWidget* parent, const QString& text) {
  dialogs.Message(parent, QString::fromUtf8(ProgramTitle), QString::fromStdString(ErrorBoxText(text.toStdString())),
                  MessageKind::Error);
}

}  // namespace vestrel::qt
