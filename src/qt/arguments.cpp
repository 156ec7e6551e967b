/*
 * Converts Qt's argument list to UTF-8 strings one for one, keeping order and count.
 */
#include "qt/arguments.h"

namespace vestrel::qt {

std::vector<std::string> Utf8Arguments(const QStringList& args) {
  std::vector<std::string> utf8;
  utf8.reserve(static_cast<std::size_t>(args.size()));
  for (const QString& arg : args) utf8.push_back(arg.toStdString());
  return utf8;
}

}  // namespace vestrel::qt
