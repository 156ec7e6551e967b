#pragma once
// How an error raised while starting or inside a handler reaches the
// operator: a message box with the error's text, captioned with the
// program's title.

#include <QString>

class QWidget;

namespace vestrel::qt {

class OperatorDialogs;

// The presenter's error box (ErrorBoxText, ProgramTitle) for errors Qt
// raises outside a procedure.
void ShowErrorBox(OperatorDialogs& dialogs, QWidget* parent, const QString& text);

}  // namespace vestrel::qt
