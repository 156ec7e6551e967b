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
  layout.ImageLoader = IsImageLoader(h.Version);
  if (layout.ImageLoader) {
    const bool hasProgram = h.ProgramLength != 0;
    layout.Program = Section{HeaderSize, ProgramImageLength, hasProgram};
    layout.Settings =
        Section{hasProgram ? HeaderSize + ProgramImageLength : HeaderSize, SettingsImageLength, h.SettingsLength != 0};
    return layout;
  }
  layout.Tables = Section{HeaderSize, h.TableLength, h.TableLength != 0};
  layout.Program = Section{HeaderSize + h.TableLength, h.ProgramLength, h.ProgramLength != 0};
  layout.Settings = Section{HeaderSize + h.TableLength + h.ProgramLength, h.SettingsLength, h.SettingsLength != 0};
  return layout;
}

LoadResult ReadImageFileInto(const std::string& path, std::uint8_t* buffer, std::size_t capacity) {
  LoadResult result;
  if (path.empty()) {
    result.Error = "no file name";
    return result;
  }
  const files::File f = files::OpenForReading(path, &result.Error);
  if (!f) return result;
  result.Opened = true;
  while (result.BytesRead < capacity) {
    const std::size_t n = std::fread(buffer + result.BytesRead, 1, capacity - result.BytesRead, f.get());
    if (n == 0) break;
    result.BytesRead += n;
  }
  if (std::ferror(f.get()) != 0) result.Error = std::strerror(errno);
  return result;
}

ImageFileContents ReadImageFile(const std::string& path) {
  ImageFileContents image;
  std::error_code ec;
  if (std::filesystem::is_directory(files::PathFromUtf8(path), ec)) {
    image.Error = "is a directory";
    return image;
  }
  image.Bytes.resize(ImageBufferSize);
  const LoadResult loaded = ReadImageFileInto(path, image.Bytes.data(), image.Bytes.size());
  if (!loaded.Opened || !loaded.Error.empty()) {
    image.Error = loaded.Error.empty() ? "cannot be opened" : loaded.Error;
    image.Bytes.clear();
    return image;
  }
  image.Opened = true;
  image.Bytes.resize(loaded.BytesRead);
  const std::uintmax_t size = std::filesystem::file_size(files::PathFromUtf8(path), ec);
  image.FileSize = ec ? loaded.BytesRead : size;
  return image;
}

}  // namespace vestrel
