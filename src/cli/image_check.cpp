/*
 * Reads at most one buffer of an image file and judges from it whether an upload could start;
 * UploadRefusal works on the record that ReadImageForCheck returns and does not touch the file
 * again.
 */
#include "cli/image_check.h"

#include <filesystem>
#include <system_error>

#include "image/file_system.h"
#include "image/image_file.h"
#include "image/upload_checks.h"

namespace vestrel::cli {

CheckedImage ReadImageForCheck(const std::string& path) {
  CheckedImage image;
  std::error_code ec;
  // A path that cannot be examined gives false here, so a missing file is left for the load below
  // to report.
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
  // If the size query fails, the count of bytes read stands in for it.
  image.fileSize = ec ? loaded.bytesRead : size;
  if (image.bytes.size() >= HeaderSize) {
    image.hasHeader = true;
    image.header = DecodeHeader(image.bytes.data());
  }
  return image;
}

std::string UploadRefusal(const CheckedImage& image, bool program, bool settings) {
  // A file that was never opened ends here too, so callers should look at error first.
  if (!image.hasHeader) return TextFileShorterThanHeader;
  if (program && image.header.ProgramLength == 0) return "Выбранный файл не содержит кода программы";
  if (settings && image.header.SettingsLength == 0) return "Выбранный файл не содержит данных настройки";
  return CheckUploadImage(image.header, image.bytes.size(), program, settings);
}

}  // namespace vestrel::cli
