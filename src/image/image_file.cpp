/*
 * Works out from the header where each section of an image file lies, and reads a file into a
 * buffer the caller owns.
 */
#include "image/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_system.h"
#include "link/commands.h"

namespace vestrel {

ImageLayout LocateSections(const TImageHeader& h) {
  ImageLayout layout;
  layout.ImageLoader = IsImageLoader(h.Version);
  if (layout.ImageLoader) {
    const bool hasProgram = h.ProgramLength != 0;
    // Here the header's lengths only say whether a section is present; the sizes are fixed.
    // Settings start at 8 + 120576 = 120584 after a program, or at 8 without one.
    layout.Program = Section{HeaderSize, ProgramSectionLength, hasProgram};
    layout.Settings = Section{hasProgram ? HeaderSize + ProgramSectionLength : HeaderSize, SettingsSectionLength,
                              h.SettingsLength != 0};
    return layout;
  }
  // Sections follow each other without gaps: a table of 100 bytes and a program of 200 put the
  // settings at 308.
  layout.Tables = Section{HeaderSize, h.TableLength, h.TableLength != 0};
  layout.Program = Section{HeaderSize + h.TableLength, h.ProgramLength, h.ProgramLength != 0};
  layout.Settings = Section{HeaderSize + h.TableLength + h.ProgramLength, h.SettingsLength, h.SettingsLength != 0};
  return layout;
}

Result<std::size_t> ReadImageFileInto(const std::string& path, std::uint8_t* buffer, std::size_t capacity) {
  if (path.empty()) return Failure{"no file name"};
  const Result<files::File> f = files::OpenForReading(path);
  if (!f) return f.Error();
  std::size_t bytesRead = 0;
  while (bytesRead < capacity) {
    const std::size_t n = std::fread(buffer + bytesRead, 1, capacity - bytesRead, f->get());
    // Zero means end of file or an error; ferror below tells them apart.
    if (n == 0) break;
    bytesRead += n;
  }
  if (std::ferror(f->get()) != 0) return Failure{std::strerror(errno)};
  return bytesRead;
}

}  // namespace vestrel
