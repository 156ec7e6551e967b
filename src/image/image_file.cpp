#include "image/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "files/file_system.h"
#include "link/commands.h"

namespace vestrel {

ImageLayout LocateSections(const TImageHeader& h) {
  ImageLayout layout;
  layout.imageLoader = IsImageLoader(h.Version);
  if (layout.imageLoader) {
    const bool hasProgram = h.ProgramLength != 0;
    layout.program = Section{HeaderSize, ProgramImageLength, hasProgram};
    layout.settings =
        Section{hasProgram ? HeaderSize + ProgramImageLength : HeaderSize, SettingsImageLength, h.SettingsLength != 0};
    return layout;
  }
  layout.tables = Section{HeaderSize, h.TableLength, h.TableLength != 0};
  layout.program = Section{HeaderSize + h.TableLength, h.ProgramLength, h.ProgramLength != 0};
  layout.settings = Section{HeaderSize + h.TableLength + h.ProgramLength, h.SettingsLength, h.SettingsLength != 0};
  return layout;
}

LoadResult LoadImageFile(const std::string& path, std::uint8_t* buffer, std::size_t capacity) {
  LoadResult result;
  if (path.empty()) {
    result.error = "no file name";
    return result;
  }
  const files::File f = files::OpenForReading(path, &result.error);
  if (!f) return result;
  result.opened = true;
  while (result.bytesRead < capacity) {
    const std::size_t n = std::fread(buffer + result.bytesRead, 1, capacity - result.bytesRead, f.get());
    if (n == 0) break;
    result.bytesRead += n;
  }
  if (std::ferror(f.get()) != 0) result.error = std::strerror(errno);
  return result;
}

ImageFileContents ReadImageFile(const std::string& path) {
  ImageFileContents image;
  std::error_code ec;
  if (std::filesystem::is_directory(files::PathFromUtf8(path), ec)) {
    image.error = "is a directory";
    return image;
  }
  image.bytes.resize(ImageBufferSize);
  const LoadResult loaded = LoadImageFile(path, image.bytes.data(), image.bytes.size());
  if (!loaded.opened || !loaded.error.empty()) {
    image.error = loaded.error.empty() ? "cannot be opened" : loaded.error;
    image.bytes.clear();
    return image;
  }
  image.opened = true;
  image.bytes.resize(loaded.bytesRead);
  const std::uintmax_t size = std::filesystem::file_size(files::PathFromUtf8(path), ec);
  image.fileSize = ec ? loaded.bytesRead : size;
  return image;
}

}  // namespace vestrel
