#pragma once
// The production line's hook (upload --watch --on-result COMMAND): the
// operator's command, run by the system's shell after each unit, with what
// the unit came to in its environment. The values go in the environment
// only, never into the command's text, so a serial number or a file name
// cannot change what the shell runs. The hook's own output goes to standard
// error (standard output may be the record); its standard input is empty.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vestrel::cli {

struct HookEnd {
  enum class Kind {
    Exited,      // Code: its exit status
    Signalled,   // Code: the signal that ended it (POSIX)
    TimedOut,    // still running at the limit: stopped, with what it started
    NotStarted,  // Reason: why
  };
  Kind How = Kind::NotStarted;
  int Code = 0;
  std::string Reason;

  [[nodiscard]] bool Ok() const { return How == Kind::Exited && Code == 0; }
};

using HookEnvironment = std::vector<std::pair<std::string, std::string>>;

// Runs `command` with `/bin/sh -c` (Windows: `cmd.exe /d /s /c`, from the
// system folder) in the program's environment plus `variables`, and waits
// for it at most `limit`. Variables' values are taken as UTF-8; control
// characters become '?' and a value is cut at 256 bytes.
[[nodiscard]] HookEnd RunResultHook(const std::string& command, const HookEnvironment& variables,
                                    std::chrono::milliseconds limit);

// The value as it goes into the environment: control characters as '?',
// at most 256 bytes, never a UTF-8 sequence cut in two.
std::string HookValue(const std::string& value);

}  // namespace vestrel::cli
