/*
 * Decides from the header and the number of bytes read whether an upload can go ahead. CheckUpload
 * first tests that the chosen parts are present, then that the sections placed by LocateSections
 * fit the file, then the block loader's limits; CheckGeneration separately compares file and
 * device.
 */
#include "image/upload_checks.h"

#include "image/image_file.h"
#include "link/commands.h"

namespace vestrel {

namespace {
// A section ending exactly at bytesRead fits.
bool Within(const Section& s, std::size_t bytesRead) {
  return s.Offset + s.Length <= bytesRead;
}
}  // namespace

UploadRefusal CheckUpload(const TImageHeader& h, std::size_t bytesRead, bool program, bool settings) {
  if (bytesRead < HeaderSize) return UploadRefusal::ShorterThanHeader;
  if (program && h.ProgramLength == 0) return UploadRefusal::NoProgram;
  if (settings && h.SettingsLength == 0) return UploadRefusal::NoSettings;

  const ImageLayout layout = LocateSections(h);
  if (program) {
    // A block loader's program needs its tables too; with TableLength 0 that test passes.
    if (!Within(layout.Program, bytesRead) || (!layout.ImageLoader && !Within(layout.Tables, bytesRead)))
      return UploadRefusal::ShorterThanDeclared;
  }
  if (settings && !Within(layout.Settings, bytesRead)) return UploadRefusal::ShorterThanDeclared;

  if (!layout.ImageLoader) {
    // Comes before the subtraction below, which would otherwise go negative.
    if (settings && h.SettingsLength < SettingsWriteStart) return UploadRefusal::SettingsTooShort;
    // Each written range is read back into a buffer of VerifyBufferSize bytes.
    if (program && (h.TableLength > VerifyBufferSize || h.ProgramLength > VerifyBufferSize))
      return UploadRefusal::SectionTooLong;
    // Lengths up to 61970 pass, since 61970 - 10 = 61960.
    if (settings && h.SettingsLength - SettingsWriteStart > static_cast<int>(VerifyBufferSize))
      return UploadRefusal::SectionTooLong;
  }
  return UploadRefusal::None;
}

UploadRefusal CheckGeneration(std::uint16_t fileVersion, std::uint8_t deviceVersion) {
  return IsImageLoader(fileVersion) == IsImageLoader(deviceVersion) ? UploadRefusal::None
                                                                    : UploadRefusal::OtherGeneration;
}

}  // namespace vestrel
