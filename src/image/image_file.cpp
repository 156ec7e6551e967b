#include "image/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "link/commands.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace vestrel {

ImageLayout LocateSections(const TImageHeader& h) {
  ImageLayout layout;
  layout.imageLoader = IsImageLoader(h.Version);
  if (layout.imageLoader) {
    const bool hasProgram = h.ProgramLength != 0;
    layout.program = Section{HeaderSize, ProgramImageLength, hasProgram};
    layout.settings = Section{hasProgram ? HeaderSize + ProgramImageLength : HeaderSize, SettingsImageLength,
                              h.SettingsLength != 0};
    return layout;
  }
  layout.tables = Section{HeaderSize, h.TableLength, h.TableLength != 0};
  layout.program = Section{HeaderSize + h.TableLength, h.ProgramLength, h.ProgramLength != 0};
  layout.settings = Section{HeaderSize + h.TableLength + h.ProgramLength, h.SettingsLength, h.SettingsLength != 0};
  return layout;
}

LoadResult LoadImageFile(const std::string& path, std::uint8_t* buffer, std::size_t capacity) {
  LoadResult result;
  std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    result.error = path.empty() ? "no file name" : std::strerror(errno);
    return result;
  }
  result.opened = true;
  while (result.bytesRead < capacity) {
    const std::size_t n = std::fread(buffer + result.bytesRead, 1, capacity - result.bytesRead, f);
    if (n == 0) break;
    result.bytesRead += n;
  }
  if (std::ferror(f) != 0) result.error = std::strerror(errno);
  std::fclose(f);
  return result;
}

namespace {

std::string TempNameBeside(const std::filesystem::path& target) {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(gen()));
  std::filesystem::path tmp = target;
  tmp += suffix;
  return tmp.string();
}

}  // namespace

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
  const std::string tmp = TempNameBeside(target);
  // "x": never reuse or follow an existing file of that name.
  std::FILE* f = std::fopen(tmp.c_str(), "wbx");
  if (f == nullptr) {
    result.error = std::strerror(errno);
    return result;
  }
  bool ok = length == 0 || std::fwrite(data, 1, length, f) == length;
  ok = ok && std::fflush(f) == 0;
#if defined(__unix__) || defined(__APPLE__)
  ok = ok && ::fsync(fileno(f)) == 0;
#endif
  if (!ok) result.error = std::strerror(errno);
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    result.error = std::strerror(errno);
  }
  if (ok) {
    std::filesystem::rename(tmp, target, ec);
    if (ec) {
      ok = false;
      result.error = ec.message();
    }
  }
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    return result;
  }
  result.saved = true;
  return result;
}

}  // namespace vestrel
