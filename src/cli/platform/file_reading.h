#pragma once
// A file named on the command line ("-": standard input) read in one pass
// from its start to its end, whatever it is: a file, a pipe, process
// substitution (/dev/fd/N), a FIFO whose writer comes later. The platform
// parts are in file_reading_posix.cpp and file_reading_win32.cpp.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "progress/cancel_token.h"
#include "result/result.h"

namespace vestrel::cli {

// Hands the file's bytes to `take` in order, as they come; the system's
// reason when the file cannot be opened or read (a folder among them).
// With `stop`, the read gives up soon after the token is set, also while it
// waits for a writer or for bytes that do not come (POSIX; on Windows
// between two reads).
Status ReadWholeFile(const std::string& utf8Path, const CancelToken* stop,
                     const std::function<void(std::span<const std::uint8_t>)>& take);

}  // namespace vestrel::cli
