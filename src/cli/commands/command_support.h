#pragma once
// Steps that the device commands share.

#include <string>
#include <vector>

#include "cli/commands/command_backend.h"
#include "cli/commands/options.h"
#include "cli/output/console.h"
#include "cli/platform/standard_streams.h"
#include "image/image_file.h"
#include "progress/cancel_token.h"
#include "result/result.h"
#include "runs/device_targets.h"

namespace vestrel::cli {

// Makes the backend and picks the targets; on failure prints why and returns
// the exit code (1), else 0.
int PrepareDevices(const GlobalOptions& options, Console& console, bool all, CommandBackend& backend,
                   std::vector<DeviceTarget>& targets);

// The image file an upload, a verification or `inspect` takes, read once,
// whole, before any device is opened, and never opened again: what is
// checked, uploaded, compared, described and logged is this one reading.
struct ImageArgument {
  ImageFileContents Image;  // its first ImageBufferSize bytes, and how many it held
  std::string Sha256;       // of every byte read, lower-case hex
};

// Reads FILE ("-": standard input) into an ImageArgument: the reason when it
// cannot be opened or read, or when it is a stream (standard input, a pipe)
// that brings more than ImageBufferSize bytes, which no image file holds. With `stop`, gives up once the token is set,
// also while the file keeps it waiting (a FIFO without its writer).
Result<ImageArgument> ReadImageArgument(const std::string& file, const CancelToken* stop);

// Reads the FILE argument `file` into `argument` and refuses it when an
// upload of the chosen parts could not use it. Returns 0, or the exit code
// after printing why: 3 (with --json also a result line for `command` whose
// outcome is file_refused), or the interruption's (130, 143) when Ctrl+C or
// a termination request came while the file was being read.
int LoadImageArgument(const GlobalOptions& options, const std::string& command, const std::string& file, bool program,
                      bool settings, Console& console, ImageArgument& argument);

// Scratch that a second interruption removes before it ends the process
// (the folder that holds the image on its way to standard output, the
// save's temporary): told (path, true) the moment it exists and (path,
// false) once it has gone. Empty when the run is not watched.
ScratchWatch WatchScratch(const GlobalOptions& options);

// Where a user whose chip cannot be reached turns next.
inline const char* DoctorHint() {
  return "vestrel-cli doctor says what stands between you and the device, and how to fix it";
}

// "vestrel-cli: " + text on standard error; returns `code`.
int Fail(Console& console, int code, const std::string& text);

}  // namespace vestrel::cli
