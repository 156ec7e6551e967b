// SaveImageFile on Windows: the bytes go to a temporary file with a short
// name beside the target, flushed to the disk, which then takes the
// target's place with Windows' own replace-on-rename (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING). A read-only file is refused, as opening it for
// writing would be. Names are UTF-8, passed to Windows as UTF-16. A name
// that is a symbolic link (or a junction's file) is replaced itself: the
// rename puts the new file where the link was and never writes through it,
// so the file the link led to keeps its old contents (docs/cli.md).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "files/file_system.h"
#include "image/image_file.h"

namespace vestrel {

Status SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length) {
  return SaveImageFile(path, data, length, SaveWatch{});
}

Status SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length,
                     const std::function<void()>& beforeReplace) {
  return SaveImageFile(path, data, length, SaveWatch{beforeReplace, {}});
}

Status SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length, const SaveWatch& watch) {
  if (path.empty()) return Failure{"no file name"};
  const std::filesystem::path target = files::PathFromUtf8(path);
  std::error_code ec;
  const auto status = std::filesystem::status(target, ec);
  if (std::filesystem::is_directory(status)) return Failure{"is a directory"};
  if (std::filesystem::exists(status) &&
      (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none)
    return Failure{"the file is read-only"};
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::random_device entropy;
  Result<files::File> created = Failure{};
  std::string temporary;
  for (int attempt = 0; attempt < 16 && !created; ++attempt) {
    char leaf[24];
    std::snprintf(leaf, sizeof leaf, ".vestrel-%08x", static_cast<unsigned>(entropy()));
    temporary = files::Utf8FromPath(folder / leaf);
    created = files::CreateNewFile(temporary);  // never an existing file
  }
  if (!created) return Failure{"cannot create a temporary file beside the target: " + created.Reason()};
  if (watch.Temporary) watch.Temporary(temporary, true);
  files::File& f = *created;
  Status written = Status{};
  if (length != 0 && std::fwrite(data, 1, length, f.get()) != length) written = Failure{std::strerror(errno)};
  if (written) written = files::FlushToStorage(f.get());
  // Closed even after a failure, so that the temporary can be removed.
  if (Status closed = files::Close(f); written && !closed) written = std::move(closed);
  if (written && watch.BeforeReplace) watch.BeforeReplace();
  if (written) written = files::MoveIntoPlace(temporary, path);
  if (!written) std::filesystem::remove(files::PathFromUtf8(temporary), ec);
  if (watch.Temporary) watch.Temporary(temporary, false);
  return written;
}

}  // namespace vestrel
