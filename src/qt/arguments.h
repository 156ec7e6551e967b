#pragma once
// The window's arguments as Qt gives them, in the UTF-8 the presenter reads
// (presenter/window_arguments.h says what they mean).

#include <QStringList>
#include <string>
#include <vector>

namespace vestrel::qt {

// `args` as QCoreApplication::arguments() gives them, the program first.
[[nodiscard]] std::vector<std::string> Utf8Arguments(const QStringList& args);

}  // namespace vestrel::qt
