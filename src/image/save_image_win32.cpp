// SaveImageFile on Windows: the bytes go to a temporary file with a short
// name beside the target, which then replaces the target.

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "image/image_file.h"

namespace vestrel {

SaveResult SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length) {
  SaveResult result;
  if (path.empty()) {
    result.error = "no file name";
    return result;
  }
  const std::filesystem::path target(path);
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) {
    result.error = "is a directory";
    return result;
  }
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::random_device entropy;
  std::FILE* f = nullptr;
  std::filesystem::path temporary;
  for (int attempt = 0; attempt < 16 && f == nullptr; ++attempt) {
    char leaf[24];
    std::snprintf(leaf, sizeof leaf, ".vestrel-%08x", static_cast<unsigned>(entropy()));
    temporary = folder / leaf;
    f = std::fopen(temporary.string().c_str(), "wbx");  // "x": never reuse an existing file
  }
  if (f == nullptr) {
    result.error = "cannot create a temporary file beside the target";
    return result;
  }
  bool ok = length == 0 || std::fwrite(data, 1, length, f) == length;
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) {
    std::filesystem::rename(temporary, target, ec);
    ok = !ec;
  }
  if (!ok) {
    result.error = ec ? ec.message() : "write failed";
    std::filesystem::remove(temporary, ec);
    return result;
  }
  result.saved = true;
  return result;
}

}  // namespace vestrel
