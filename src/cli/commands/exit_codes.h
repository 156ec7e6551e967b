#pragma once
// The command line's exit codes (documented in docs/cli.md; scripts rely on them).

#include "core/outcome.h"

namespace vestrel::cli {

enum ExitCode : int {
  ExitOk = 0,
  ExitDevice = 1,     // the device or the link failed; its status text is printed
  ExitUsage = 2,      // bad command line
  ExitFile = 3,       // a file could not be read, was refused, or could not be written
  ExitDifferent = 4,  // verify found a difference
  ExitHangUp = 129,   // SIGHUP; on Windows the console closed, a log-off, a shutdown
  // Standard output or error could not be written (a pipe whose reader has
  // gone): 128 + SIGPIPE, as a shell shows a process that the pipe ended.
  ExitOutputFailed = 141,
};

// How a procedure's outcome ends the process.
constexpr int ExitCodeFor(const Outcome& outcome) {
  switch (outcome.Kind()) {
    case OutcomeKind::Done:
      return ExitOk;
    case OutcomeKind::FileRefused:
    case OutcomeKind::SaveFailed:
      return ExitFile;
    case OutcomeKind::Cancelled:
    case OutcomeKind::DeviceFailed:
    case OutcomeKind::Interrupted:
      return ExitDevice;
  }
  return ExitDevice;
}

}  // namespace vestrel::cli
