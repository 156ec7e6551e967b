#include <unistd.h>

#include "cli/platform/platform.h"

namespace vestrel::cli {

ConsoleSession::ConsoleSession() : progress_(::isatty(STDERR_FILENO) == 1) {}

ConsoleSession::~ConsoleSession() = default;

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool NameIsADevice(const std::string& /*utf8Path*/) {
  return false;
}

void WriteText(std::FILE* stream, const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

bool StandardInputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace vestrel::cli
