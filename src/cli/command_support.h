#pragma once
// Steps that the device commands share.

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/command_backend.h"
#include "cli/options.h"
#include "cli/standard_streams.h"
#include "runs/device_targets.h"
#include "core/outcome.h"
#include "image/image_file.h"

namespace vestrel::cli {

// Makes the backend and picks the targets; on failure prints why and returns
// the exit code (1), else 0.
int PrepareDevices(const GlobalOptions& options, Console& console, bool all, CommandBackend& backend,
                   std::vector<DeviceTarget>& targets);

// Saves the simulated memories (--sim-state) after a command; a failure to
// save turns a successful exit code into 3.
int FinishDevices(CommandBackend& backend, Console& console, int exitCode);

// The file to read for the FILE argument: FILE itself, or for "-" a copy of
// standard input made in `spool`. Returns 0 with `path` set, or the exit
// code (3) after printing why.
int ImageArgumentPath(const std::string& file, Console& console, StreamCopyFolder& spool, std::string& path);

// The image file an upload or a verification takes, read before any device
// is opened.
struct ImageArgument {
  StreamCopyFolder Spool;  // holds the copy of standard input while the command runs
  std::string Path;        // the file read
  ImageFileContents Image;
};

// Reads the FILE argument `file` into `argument` and refuses it when an
// upload of the chosen parts could not use it. Returns 0, or the exit code
// (3) after printing why (with --json also a result line for `command` whose
// outcome is file_refused).
int LoadImageArgument(const std::string& command, const std::string& file, bool program, bool settings,
                      Console& console, ImageArgument& argument);

// The window's message for a file problem met before any device is opened:
// "Файл не удается открыть" (FileRefused at OpenFile) or "Файл не удается
// создать" (SaveFailed at Save).
std::string FileMessage(OutcomeKind kind, Step step);

// Scratch that a second interruption removes before it ends the process:
// the spool folder (once made) and the state file being written.
void RemoveOnAbort(const GlobalOptions& options, const StreamCopyFolder& spool);

// Where a user whose chip cannot be reached turns next.
inline const char* DoctorHint() {
  return "vestrel-cli doctor says what stands between you and the device, and how to fix it";
}

// "vestrel-cli: " + text on standard error; returns `code`.
int Fail(Console& console, int code, const std::string& text);

}  // namespace vestrel::cli
