#include "image/upload_checks.h"

#include "image/image_file.h"

namespace vestrel {

namespace {
bool Within(const Section& s, std::size_t bytesRead) { return s.offset + s.length <= bytesRead; }
}  // namespace

std::string CheckUploadImage(const TImageHeader& h, std::size_t bytesRead, bool program, bool settings) {
  if (bytesRead < HeaderSize) return TextFileShorterThanHeader;
  const ImageLayout layout = LocateSections(h);
  const bool sendProgram = program && h.ProgramLength != 0;
  const bool sendSettings = settings && h.SettingsLength != 0;

  if (sendProgram) {
    if (!Within(layout.program, bytesRead) || (!layout.imageLoader && !Within(layout.tables, bytesRead)))
      return TextFileShorterThanDeclared;
  }
  if (sendSettings && !Within(layout.settings, bytesRead)) return TextFileShorterThanDeclared;

  if (!layout.imageLoader) {
    if (sendSettings && h.SettingsLength < SettingsWriteStart) return TextSettingsTooShort;
    // Each written range is read back into a buffer of VerifyBufferSize bytes.
    if (sendProgram && (h.TableLength > VerifyBufferSize || h.ProgramLength > VerifyBufferSize))
      return TextSectionTooLong;
    if (sendSettings && h.SettingsLength - SettingsWriteStart > static_cast<int>(VerifyBufferSize))
      return TextSectionTooLong;
  }
  return {};
}

}  // namespace vestrel
