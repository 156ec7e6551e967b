// Reading through the C run-time (UTF-8 names become UTF-16 in files/); a
// stop request is heard between two reads, since Windows gives a console
// program no way to wake a read that waits.

#include <windows.h>
#include <io.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/platform/file_reading.h"
#include "files/file_system.h"

namespace vestrel::cli {

Status ReadWholeFile(const std::string& utf8Path, const CancelToken* stop, std::size_t streamLimit,
                     const std::function<void(std::span<const std::uint8_t>)>& take) {
  files::File owned;
  std::FILE* in = stdin;
  if (utf8Path != "-") {
    Result<files::File> opened = files::OpenForReading(utf8Path);
    if (!opened) return opened.Error();
    owned = std::move(opened).Value();
    in = owned.get();
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)));
  const bool stream = ::GetFileType(handle) != FILE_TYPE_DISK;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  std::size_t total = 0;
  for (;;) {
    if (stop != nullptr && stop->Cancelled()) return Failure{"interrupted while reading"};
    errno = 0;
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
    total += got;
    if (stream && total > streamLimit) return Failure{StreamTooLong(streamLimit)};
    if (got > 0) take(std::span<const std::uint8_t>(chunk.data(), got));
    if (got < chunk.size()) {
      if (std::ferror(in) != 0) return Failure{errno != 0 ? std::strerror(errno) : "input/output error"};
      if (std::feof(in) != 0) return {};
    }
  }
}

}  // namespace vestrel::cli
