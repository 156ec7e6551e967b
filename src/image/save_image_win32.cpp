// SaveImageFile on Windows: the bytes go to a temporary file with a short
// name beside the target, flushed to the disk, which then takes the
// target's place with Windows' own replace-on-rename (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING). A read-only file is refused, as opening it for
// writing would be. Names are UTF-8, passed to Windows as UTF-16.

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

SaveResult SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length) {
  SaveResult result;
  if (path.empty()) {
    result.Error = "no file name";
    return result;
  }
  const std::filesystem::path target = files::PathFromUtf8(path);
  std::error_code ec;
  const auto status = std::filesystem::status(target, ec);
  if (std::filesystem::is_directory(status)) {
    result.Error = "is a directory";
    return result;
  }
  if (std::filesystem::exists(status) &&
      (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none) {
    result.Error = "the file is read-only";
    return result;
  }
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::random_device entropy;
  files::File f;
  std::string temporary;
  for (int attempt = 0; attempt < 16 && !f; ++attempt) {
    char leaf[24];
    std::snprintf(leaf, sizeof leaf, ".vestrel-%08x", static_cast<unsigned>(entropy()));
    temporary = files::Utf8FromPath(folder / leaf);
    f = files::CreateNewFile(temporary, &result.Error);  // never an existing file
  }
  if (!f) {
    result.Error = "cannot create a temporary file beside the target: " + result.Error;
    return result;
  }
  bool ok = length == 0 || std::fwrite(data, 1, length, f.get()) == length;
  if (!ok) result.Error = std::strerror(errno);
  ok = ok && files::FlushToStorage(f.get(), &result.Error);
  std::string closeError;
  if (!files::Close(f, &closeError) && ok) {
    ok = false;
    result.Error = closeError;
  }
  ok = ok && files::MoveIntoPlace(temporary, path, &result.Error);
  if (!ok) {
    std::filesystem::remove(files::PathFromUtf8(temporary), ec);
    return result;
  }
  result.Error.clear();
  result.Saved = true;
  return result;
}

}  // namespace vestrel
