#pragma once
// A file named on the command line ("-": standard input) read in one pass
// from its start to its end, whatever it is: a file, a pipe, process
// substitution (/dev/fd/N), a FIFO whose writer comes later. The platform
// parts are in file_reading_posix.cpp and file_reading_win32.cpp.

#include <cstddef>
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
// between two reads). A stream (standard input, a pipe, a FIFO, a device:
// anything but a file on a disk) is read to `streamLimit` bytes at most:
// one that holds more is refused once that is passed, without reading on,
// so that an endless input ends the run rather than keeping it busy.
Status ReadWholeFile(const std::string& utf8Path, const CancelToken* stop, std::size_t streamLimit,
                     const std::function<void(std::span<const std::uint8_t>)>& take);

// The reason ReadWholeFile gives for a stream longer than `streamLimit`.
inline std::string StreamTooLong(std::size_t streamLimit) {
  return "more than " + std::to_string(streamLimit) +
         " bytes came through it, more than an image file can hold; the rest was not read";
}

}  // namespace vestrel::cli
