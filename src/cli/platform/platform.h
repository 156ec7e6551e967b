#pragma once
// What the command line needs of the operating system at start and exit:
// the console made ready for UTF-8 text (and given back as it was), the
// arguments as UTF-8, and whether standard error or output is a console. The platform
// parts are in platform_posix.cpp and platform_win32.cpp.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace vestrel::cli {

// For the life of the program: on Windows the console's output code page
// becomes UTF-8, and is restored when it ends. Nothing to do elsewhere.
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // Standard error is a console (a terminal) that can show the progress line.
  bool ProgressOnStandardError() const { return progress_; }
  // The width of that terminal in characters; 80 when it does not say.
  static std::size_t StandardErrorColumns();

 private:
  bool progress_ = false;
#ifdef _WIN32
  unsigned long savedOutputCodePage_ = 0;
#endif
};

// Standard output is a terminal (a console on Windows): no place for the
// bytes of an image.
bool StandardOutputIsTerminal();
// Standard input is a terminal (a console on Windows): no image comes from it.
bool StandardInputIsTerminal();

// A file name this platform keeps for a device (Windows: NUL, AUX.p572, ...;
// none elsewhere): opening it would not open a file.
bool NameIsADevice(const std::string& utf8Path);

// Writes UTF-8 text to `stream` whole and flushes it. On a Windows console
// the text goes as UTF-16 through WriteConsoleW, so that no Russian letter
// depends on the C run-time writing each UTF-8 sequence in one piece; a
// pipe, a file and every POSIX stream get the bytes as they are. False when
// the text could not be written whole (a pipe whose reader has gone, a full
// disk). On POSIX the session ignores SIGPIPE, so that such a write fails
// rather than ending the process.
[[nodiscard]] bool WriteText(std::FILE* stream, const std::string& utf8);

// This computer's name, as UTF-8 (for the records of a production line);
// empty when the system does not say.
std::string HostName();

// The program's arguments as UTF-8 (on Windows taken from the UTF-16
// command line; argv there holds the local code page).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace vestrel::cli
