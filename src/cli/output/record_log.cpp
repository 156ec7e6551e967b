#include "cli/output/record_log.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "files/file_system.h"

namespace vestrel::cli {

namespace {

Failure ErrnoFailure(int error) {
  return Failure{std::generic_category().message(error)};
}

// The size of a regular file, or nothing for anything else (a device, a
// pipe, a file that is not there yet).
std::optional<std::uintmax_t> RegularSize(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

// True when the file's last byte is not a line end: a record that a crash
// or a full disk of an earlier run cut short.
bool EndsMidLine(const std::string& utf8Path, std::uintmax_t size) {
  if (size == 0) return false;
  Result<files::File> opened = files::OpenForReading(utf8Path);
  if (!opened) return false;
  std::FILE* file = opened.Value().get();
  if (std::fseek(file, -1, SEEK_END) != 0) return false;
  return std::fgetc(file) != '\n';
}

}  // namespace

Status RecordLog::Append(const std::string& record) const {
  const std::filesystem::path path = files::PathFromUtf8(path_);
  const std::optional<std::uintmax_t> size = RegularSize(path);
  std::string line;
  if (size && EndsMidLine(path_, *size)) line += '\n';
  line += record;
  line += '\n';

  Result<files::File> opened = files::OpenForAppending(path_);
  if (!opened) return Failure{opened.Reason()};
  files::File file = std::move(opened).Value();
  // Unbuffered: the whole line in one write.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  errno = 0;
  Status kept;
  if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size())
    kept = ErrnoFailure(errno != 0 ? errno : EIO);
  else if (size)
    kept = files::FlushToStorage(file.get());
  const Status closed = files::Close(file);
  if (kept && !closed) kept = closed;
  if (!kept && size) {
    // A part of the line may have gone out: the file goes back to what it held.
    std::error_code ignored;
    std::filesystem::resize_file(path, *size, ignored);
  }
  return kept;
}

}  // namespace vestrel::cli
