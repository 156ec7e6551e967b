/*
 * Compares the chosen parts of an image with the device's memory. The file's header yields a plan
 * that pairs each device part with its offset in the file; ReadParts fetches the parts into one
 * buffer, and a second walk over the same plan compares them in the same order. A read that fails
 * midway still leaves results for the parts before it. The device's CurrentHeader is not changed,
 * as the decoded header stays local.
 */
#include "procedures/verify.h"

#include <algorithm>

#include "image/image_file.h"
#include "image/upload_checks.h"
#include "link/commands.h"
#include "procedures/procedure_steps.h"
#include "procedures/read_parts.h"

namespace vestrel {

namespace {

struct Planned {
  PartToRead Part;
  std::size_t FileOffset;  // where the same bytes stand in the file
};

// The order matters twice: it is the order of reading and the order in which RunVerify steps
// through the bytes read.
std::vector<Planned> Plan(const TImageHeader& h, bool program, bool settings) {
  const ImageLayout layout = LocateSections(h);
  std::vector<Planned> plan;
  if (layout.ImageLoader) {
    if (program) plan.push_back({{Step::ReadProgramImage, 0, ProgramImageLength}, layout.Program.Offset});
    if (settings) plan.push_back({{Step::ReadSettingsImage, 0, SettingsImageLength}, layout.Settings.Offset});
    return plan;
  }
  if (program) {
    plan.push_back({{Step::ReadTables, TableBase, h.TableLength}, layout.Tables.Offset});
    plan.push_back({{Step::ReadProgram, ProgramBase, h.ProgramLength}, layout.Program.Offset});
  }
  if (settings) {
    // The skipped start is taken off the length and added to both address and file offset: with a
    // start of 10, a 100-byte section gives 90 bytes from address 10.
    const auto count = static_cast<std::uint16_t>(h.SettingsLength - SettingsWriteStart);
    plan.push_back({{Step::ReadSettings, SettingsWriteStart, count}, layout.Settings.Offset + SettingsWriteStart});
  }
  return plan;
}

}  // namespace

// A mismatch still ends Done and a broken-off run may hold only matching sections, so both
// conditions are needed.
bool VerifyReport::Same() const {
  return Outcome.Done() && std::none_of(Sections.begin(), Sections.end(),
                                        [](const SectionComparison& s) { return s.Difference.has_value(); });
}

VerifyReport RunVerify(Device& device, WindowOps& window, std::span<const std::uint8_t> image, bool program,
                       bool settings) {
  // The header is decoded only when the image holds a whole one; a shorter image is checked with
  // an empty header. A refusal goes back to the caller without a word to the window.
  if (const UploadRefusal refusal = CheckUpload(image.size() < HeaderSize ? TImageHeader{} : DecodeHeader(image.data()),
                                                image.size(), program, settings);
      refusal != UploadRefusal::None) {
    return VerifyReport{.Outcome = Outcome::FileRefused(Procedure::Verify, Step::CheckFile, refusal), .Sections = {}};
  }
  const TImageHeader h = DecodeHeader(image.data());
  const std::vector<Planned> plan = Plan(h, program, settings);

  std::vector<PartToRead> parts;
  std::size_t total = 0;
  for (const Planned& p : plan) {
    parts.push_back(p.Part);
    total += p.Part.Length;
  }
  window.SetProgressMax(static_cast<int>(HeaderSize));
  // Whole-image reads are given no progress object, so only block reads extend the range.
  if (!IsImageLoader(h.Version)) RaiseProgressMax(window, static_cast<int>(total));
  window.SetProgressPosition(static_cast<int>(HeaderSize));

  std::vector<std::uint8_t> actual(total);
  VerifyReport report{.Outcome = ReadParts(device, window, Procedure::Verify, parts, actual), .Sections = {}};

  // Every part read in full is compared, also those before a failed read.
  std::size_t at = 0;
  for (const Planned& p : plan) {
    // Each step occurs at most once in a plan, so the outcome's step identifies the part that was
    // not read in full; its bytes and those after it are not compared.
    if (!report.Outcome.Done() && p.Part.Step == report.Outcome.Step()) break;
    SectionComparison s{p.Part.Step, p.Part.Address, p.Part.Length, std::nullopt};
    const auto expected = image.subspan(p.FileOffset, p.Part.Length);
    const auto differs =
        std::mismatch(expected.begin(), expected.end(), actual.begin() + static_cast<std::ptrdiff_t>(at));
    if (differs.first != expected.end()) {
      // For the block loader, a part at 0xFFF0 that differs at index 0x20 is reported at address
      // 0x0010.
      const auto index = static_cast<std::uint32_t>(differs.first - expected.begin());
      // Block addresses wrap at 16 bits; whole images count from 0.
      s.Difference = IsImageLoader(h.Version) ? index : static_cast<std::uint16_t>(p.Part.Address + index);
    }
    // Matching parts are listed too, with Difference left empty.
    report.Sections.push_back(s);
    at += p.Part.Length;
  }
  if (!report.Outcome.Done()) {
    TellOperator(window, report.Outcome);
    return report;
  }
  // This text comes from the read outcome alone; differences reach the caller only through the
  // report.
  window.SetStatus(StatusText(report.Outcome));
  window.SetProgressPosition(0);
  return report;
}

}  // namespace vestrel
