#pragma once
// How an error raised while starting or inside a handler reaches the
// operator: a message box with the error's text, captioned with the
// program's title.

#include <QString>

class QWidget;

namespace vestrel::qt {

class OperatorDialogs;

// The program's title: the main window's caption and every message box's.
inline constexpr const char* ProgramTitle = "Vestrel";

// The text with a full stop appended unless it already ends in one.
QString WithFullStop(const QString& text);

void ShowErrorBox(OperatorDialogs& dialogs, QWidget* parent, const QString& text);

}  // namespace vestrel::qt
