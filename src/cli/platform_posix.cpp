/*
 * Needs no console setup on POSIX: progress depends on standard error being a terminal, and
 * arguments pass through byte for byte.
 */
#include <unistd.h>

#include "cli/platform.h"

namespace vestrel::cli {

ConsoleSession::ConsoleSession() : progress_(::isatty(STDERR_FILENO) == 1) {}

ConsoleSession::~ConsoleSession() = default;

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace vestrel::cli
