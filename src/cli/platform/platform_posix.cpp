#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include "cli/platform/platform.h"

namespace vestrel::cli {

ConsoleSession::ConsoleSession() : progress_(::isatty(STDERR_FILENO) == 1) {
  // A reader that goes away (`| head`) must not end the process in the
  // middle of a device procedure: the write fails instead, and the console
  // stops the run the orderly way.
  std::signal(SIGPIPE, SIG_IGN);
}

ConsoleSession::~ConsoleSession() = default;

std::size_t ConsoleSession::StandardErrorColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool NameIsADevice(const std::string& /*utf8Path*/) {
  return false;
}

bool WriteText(std::FILE* stream, const std::string& utf8) {
  const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
  return std::fflush(stream) == 0 && written;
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
