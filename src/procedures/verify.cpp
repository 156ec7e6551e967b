#include "procedures/verify.h"

#include <algorithm>

#include "procedures/procedure_steps.h"
#include "procedures/read_parts.h"
#include "image/image_file.h"
#include "image/upload_checks.h"
#include "link/commands.h"

namespace vestrel {

namespace {

struct Planned {
  PartToRead part;
  std::size_t fileOffset;  // where the same bytes stand in the file
};

std::vector<Planned> Plan(const TImageHeader& h, bool program, bool settings) {
  const ImageLayout layout = LocateSections(h);
  std::vector<Planned> plan;
  if (layout.imageLoader) {
    if (program) plan.push_back({{Step::ReadProgramImage, 0, ProgramImageLength}, layout.program.offset});
    if (settings) plan.push_back({{Step::ReadSettingsImage, 0, SettingsImageLength}, layout.settings.offset});
    return plan;
  }
  if (program) {
    plan.push_back({{Step::ReadTables, TableBase, h.TableLength}, layout.tables.offset});
    plan.push_back({{Step::ReadProgram, ProgramBase, h.ProgramLength}, layout.program.offset});
  }
  if (settings) {
    const auto count = static_cast<std::uint16_t>(h.SettingsLength - SettingsWriteStart);
    plan.push_back({{Step::ReadSettings, SettingsWriteStart, count}, layout.settings.offset + SettingsWriteStart});
  }
  return plan;
}

}  // namespace

bool VerifyReport::Same() const {
  return outcome.Done() && std::none_of(sections.begin(), sections.end(),
                                        [](const SectionComparison& s) { return s.difference.has_value(); });
}

VerifyReport RunVerify(Device& device, WindowOps& window, std::span<const std::uint8_t> image, bool program,
                       bool settings) {
  VerifyReport report;
  report.outcome.procedure = Procedure::Verify;
  if (const UploadRefusal refusal = CheckUpload(image.size() < HeaderSize ? TImageHeader{} : DecodeHeader(image.data()),
                                                image.size(), program, settings);
      refusal != UploadRefusal::None) {
    report.outcome.kind = OutcomeKind::FileRefused;
    report.outcome.step = Step::CheckFile;
    report.outcome.refusal = refusal;
    return report;
  }
  const TImageHeader h = DecodeHeader(image.data());
  const std::vector<Planned> plan = Plan(h, program, settings);

  std::vector<PartToRead> parts;
  std::size_t total = 0;
  for (const Planned& p : plan) {
    parts.push_back(p.part);
    total += p.part.length;
  }
  window.SetProgressMax(static_cast<int>(HeaderSize));
  if (!IsImageLoader(h.Version)) RaiseProgressMax(window, static_cast<int>(total));
  window.SetProgressPosition(static_cast<int>(HeaderSize));

  std::vector<std::uint8_t> actual(total);
  report.outcome = ReadParts(device, window, Procedure::Verify, parts, actual);

  // Every part read in full is compared, also those before a failed read.
  std::size_t at = 0;
  for (const Planned& p : plan) {
    if (!report.outcome.Done() && p.part.step == report.outcome.step) break;
    SectionComparison s{p.part.step, p.part.address, p.part.length, std::nullopt};
    const auto expected = image.subspan(p.fileOffset, p.part.length);
    const auto differs =
        std::mismatch(expected.begin(), expected.end(), actual.begin() + static_cast<std::ptrdiff_t>(at));
    if (differs.first != expected.end()) {
      const auto index = static_cast<std::uint32_t>(differs.first - expected.begin());
      // Block addresses wrap at 16 bits; whole images count from 0.
      s.difference = IsImageLoader(h.Version) ? index : static_cast<std::uint16_t>(p.part.address + index);
    }
    report.sections.push_back(s);
    at += p.part.length;
  }
  if (!report.outcome.Done()) {
    Report(window, report.outcome);
    return report;
  }
  window.SetStatus(StatusText(report.outcome));
  window.SetProgressPosition(0);
  return report;
}

}  // namespace vestrel
