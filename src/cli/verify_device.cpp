/*
 * Reads a device's memory and compares it with an image held in memory. VerifyDevice picks the
 * path from the version in the image's header: the block path reads tables, program and settings
 * as address ranges, the image path fetches each whole section into the link's reply buffer. Both
 * append one record per section read and return at the first failed read, leaving readAll false; a
 * differing byte does not stop them. Same needs both a complete read and no recorded difference.
 */
#include "cli/verify_device.h"

#include <algorithm>
#include <cstring>

#include "image/image_file.h"
#include "link/commands.h"
#include "transfer/block_transfers.h"
#include "core/procedures/procedure_steps.h"
#include "core/procedures/read_back.h"
#include "core/texts.h"

namespace vestrel::cli {

namespace {

// First index where the two differ, if any.
std::optional<std::uint32_t> FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  const auto mismatch = std::mismatch(a, a + length, b);
  if (mismatch.first == a + length) return std::nullopt;
  return static_cast<std::uint32_t>(mismatch.first - a);
}

// One block-loader range: read it and compare it with the file's bytes.
// False when the read failed.
bool CompareRange(Device& device, WindowOps& window, bool programMemory, const std::uint8_t* expected,
                  std::uint16_t address, std::uint16_t count, SectionComparison& section) {
  std::vector<std::uint8_t> actual(count);
  Usbtbp& link = device.Link;
  const int ok = programMemory ? ReadProgramRange(link, window, actual.data(), address, count)
                               : ReadSettingsRange(link, window, actual.data(), address, count);
  if (ok == 0) return false;
  section.deviceStart = address;
  section.length = count;
  // The index counts from the start of the range, so adding the address makes it a device address:
  // index 5 in settings read from address 10 is reported as 15.
  if (auto at = FirstDifference(expected, actual.data(), count))
    section.difference = static_cast<std::uint16_t>(address + *at);  // block addresses wrap at 16 bits
  return true;
}

VerifyOutcome VerifyBlockLoader(Device& device, WindowOps& window, const std::uint8_t* image, bool program,
                                bool settings) {
  VerifyOutcome outcome;
  const TImageHeader h = DecodeHeader(image);
  const ImageLayout layout = LocateSections(h);
  // A reference, so the failure texts below show the result as it stands after the failed read,
  // not the one held at this point.
  const ResultCode& last = device.Link.DeviceLink.LastResult;
  // The bytes below SettingsWriteStart are left out of the comparison, so they are left out of the
  // count too: with a start of 10, a 200-byte section gives 190.
  const auto settingsCount = static_cast<std::uint16_t>(h.SettingsLength - SettingsWriteStart);

  window.SetProgressMax(static_cast<int>(HeaderSize));
  if (program) RaiseProgressMax(window, h.TableLength + h.ProgramLength);
  if (settings) RaiseProgressMax(window, settingsCount);
  window.SetProgressPosition(static_cast<int>(HeaderSize));

  if (program) {
    Show(window, "Чтение программы");
    SectionComparison tables{"tables", "program", TableBase, 0, std::nullopt};
    if (!CompareRange(device, window, true, image + layout.tables.offset, TableBase, h.TableLength, tables)) {
      window.SetStatus("Ошибка при чтении таблиц " + CodeText(last));
      return outcome;
    }
    outcome.sections.push_back(tables);
    SectionComparison code{"program", "program", ProgramBase, 0, std::nullopt};
    if (!CompareRange(device, window, true, image + layout.program.offset, ProgramBase, h.ProgramLength, code)) {
      window.SetStatus("Ошибка при чтении программы " + CodeText(last));
      return outcome;
    }
    outcome.sections.push_back(code);
  }
  if (settings) {
    Show(window, "Чтение настроек");
    SectionComparison data{"settings", "settings", SettingsWriteStart, 0, std::nullopt};
    // The file offset skips the same SettingsWriteStart bytes as the device address, which keeps
    // the two sides aligned.
    if (!CompareRange(device, window, false, image + layout.settings.offset + SettingsWriteStart,
                      SettingsWriteStart, settingsCount, data)) {
      const auto& fb = device.Link.FrameBuffers;
      // The received count is capped before it serves as a length, so FrameSum is not asked to go
      // past FrameBufferSize bytes.
      const std::uint32_t received = std::min(fb.BytesRead, FrameBufferSize);
      window.SetStatus("Ошибка при чтении настроек " + CodeText(last) + " " + std::to_string(received) + " " +
                       std::to_string(Usbtbp::FrameSum(fb.Reply.data(), received)));
      return outcome;
    }
    outcome.sections.push_back(data);
  }
  outcome.readAll = true;
  return outcome;
}

VerifyOutcome VerifyImageLoader(Device& device, WindowOps& window, const std::uint8_t* image, bool program,
                                bool settings) {
  VerifyOutcome outcome;
  const ImageLayout layout = LocateSections(DecodeHeader(image));
  Usbtbp& link = device.Link;
  ResultCode& last = link.DeviceLink.LastResult;
  // Both whole-image reads are compared through this one pointer, so the program must be compared
  // before the settings are read.
  const std::uint8_t* reply = link.FrameBuffers.Reply.data() + Usbtbp::ImageDataOffset;

  window.SetProgressMax(static_cast<int>(HeaderSize));
  window.SetProgressPosition(static_cast<int>(HeaderSize));
  if (program) {
    Show(window, "Чтение программы");
    last = link.ReadProgramImage();
    if (last != rcOk) {
      window.SetStatus("Ошибка при чтении программы  " + CodeText(last));
      return outcome;
    }
    // The start is 0, so the difference is an offset in the image; it keeps its 32 bits, where the
    // block path cuts addresses to 16.
    outcome.sections.push_back(SectionComparison{"program", "program", 0, ProgramImageLength,
                                                 FirstDifference(image + layout.program.offset, reply,
                                                                 ProgramImageLength)});
  }
  if (settings) {
    Show(window, "Чтение настроек");
    last = link.ReadSettingsImage();
    if (last != rcOk) {
      window.SetStatus("Ошибка при чтении настроек  " + CodeText(last));
      return outcome;
    }
    outcome.sections.push_back(SectionComparison{"settings", "settings", 0, SettingsImageLength,
                                                 FirstDifference(image + layout.settings.offset, reply,
                                                                 SettingsImageLength)});
  }
  outcome.readAll = true;
  return outcome;
}

}  // namespace

bool VerifyOutcome::Same() const {
  return readAll && std::none_of(sections.begin(), sections.end(),
                                 [](const SectionComparison& s) { return s.difference.has_value(); });
}

VerifyOutcome VerifyDevice(Device& device, WindowOps& window, const std::uint8_t* image, std::size_t length,
                           bool program, bool settings) {
  // Too short to decode a header from: the outcome returned has readAll false, so Same is false,
  // and no status text is set.
  if (length < HeaderSize) return VerifyOutcome{};
  VerifyOutcome outcome = IsImageLoader(DecodeHeader(image).Version)
                              ? VerifyImageLoader(device, window, image, program, settings)
                              : VerifyBlockLoader(device, window, image, program, settings);
  // After a failed read the status text set there has to stay, so only a complete run replaces it
  // and resets the bar.
  if (outcome.readAll) {
    window.SetStatus(TextReadDone);
    window.SetProgressPosition(0);
  }
  return outcome;
}

}  // namespace vestrel::cli
