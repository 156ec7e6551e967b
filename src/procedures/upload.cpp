#include "procedures/upload.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "procedures/procedure_steps.h"
#include "procedures/read_parts.h"
#include "image/image_file.h"
#include "image/upload_checks.h"
#include "link/commands.h"
#include "transfer/block_transfers.h"
#include "transfer/erase_plan.h"
#include "transfer/verification.h"

namespace vestrel {

namespace {

Outcome Failed(Step step, ResultCode code) {
  return DeviceFailure(Procedure::Upload, step, code);
}

Outcome FailedAt(Step step, ResultCode code, std::uint16_t address) {
  Outcome o = Failed(step, code);
  o.address = address;
  return o;
}

Outcome Refused(UploadRefusal refusal) {
  Outcome o;
  o.kind = OutcomeKind::FileRefused;
  o.procedure = Procedure::Upload;
  o.step = Step::CheckFile;
  o.refusal = refusal;
  return o;
}

Outcome Done() {
  Outcome o;
  o.procedure = Procedure::Upload;
  return o;
}

// A written range read back and compared: nothing when it matched, else the
// failure (`last` is read once the check has run).
std::optional<Outcome> Proven(const RangeCheck& check, Step readStep, Step compareStep, const ResultCode& last) {
  switch (check.result) {
    case RangeCheck::Result::Same:
      return std::nullopt;
    case RangeCheck::Result::ReadFailed:
      return Failed(readStep, last);
    case RangeCheck::Result::TooLong:
      return Refused(UploadRefusal::SectionTooLong);
    case RangeCheck::Result::Differs: {
      Outcome o = Failed(compareStep, last);
      o.code.reset();
      o.address = check.address;
      return o;
    }
  }
  return std::nullopt;
}

// One memory range of the block loader: where it goes and how it is moved.
struct RangeUpload {
  int (*write)(Usbtbp&, Progress&, std::span<const std::uint8_t>, std::uint16_t, StopPoint*);
  RangeCheck (*verify)(Usbtbp&, Progress&, std::span<const std::uint8_t>, std::uint16_t, StopPoint*);
  Step writeStep;
  Step readStep;
  Step compareStep;
};

constexpr RangeUpload TablesUpload{&WriteProgramRange, &VerifyProgramRange, Step::WriteTables, Step::VerifyTables,
                                   Step::CompareTables};
constexpr RangeUpload ProgramUpload{&WriteProgramRange, &VerifyProgramRange, Step::WriteProgram, Step::VerifyProgram,
                                    Step::CompareProgram};
constexpr RangeUpload SettingsUpload{&WriteSettingsRange, &VerifySettingsRange, Step::WriteSettings,
                                     Step::VerifySettings, Step::CompareSettings};

// Writes a range and reads it back: nothing when it is in, else the failure.
std::optional<Outcome> WriteAndVerify(Usbtbp& link, WindowOps& window, const RangeUpload& range,
                                      std::span<const std::uint8_t> data, std::uint16_t address, StopPoint& stop) {
  const ResultCode& last = link.DeviceLink.LastResult;
  if (range.write(link, window, data, address, &stop) == 0) return Failed(range.writeStep, last);
  return Proven(range.verify(link, window, data, address, &stop), range.readStep, range.compareStep, last);
}

// Block loader: erase, erase check, then write and read back each chosen part.
Outcome UploadToBlockLoader(Device& device, WindowOps& window, std::span<const std::uint8_t> image, bool program,
                            bool settings, StopPoint& stop) {
  Usbtbp& link = device.Link;
  ResultCode& last = link.DeviceLink.LastResult;
  const TImageHeader h = device.CurrentHeader;
  std::uint16_t eraseStart = 0;
  std::uint16_t eraseEnd = 0;

  const UploadRefusal refusal = CheckUpload(h, image.size(), program, settings);
  if (refusal == UploadRefusal::NoProgram) return Refused(refusal);
  if (program) {
    eraseStart = TableBase;
    eraseEnd = EraseEnd;
    RaiseProgressMax(window, 2 * h.ProgramLength);
  }
  if (refusal == UploadRefusal::NoSettings) return Refused(refusal);
  if (settings) RaiseProgressMax(window, 2 * h.SettingsLength);
  if (refusal != UploadRefusal::None) return Refused(refusal);

  if (eraseStart != 0) {
    Show(window, Step::Erase);
    const std::uint16_t rangeStart = eraseStart;
    if (EraseRange(link, eraseStart, eraseEnd, &stop) == 0) return FailedAt(Step::Erase, last, eraseStart);

    Show(window, Step::EraseCheck);
    std::uint16_t checkAddress = rangeStart;
    if (stop.StopBefore(rangeStart)) return Failed(Step::EraseCheck, last);
    last = link.CheckErased(rangeStart, static_cast<std::uint16_t>(eraseEnd - rangeStart), checkAddress);
    if (last != rcOk) return FailedAt(Step::EraseCheck, last, checkAddress);
  }

  const ImageLayout layout = LocateSections(h);
  if (program) {
    Show(window, Step::WriteTables);
    const auto tables = image.subspan(layout.tables.offset, h.TableLength);
    if (auto failed = WriteAndVerify(link, window, TablesUpload, tables, TableBase, stop)) return *failed;
    const auto code = image.subspan(layout.program.offset, h.ProgramLength);
    if (auto failed = WriteAndVerify(link, window, ProgramUpload, code, ProgramBase, stop)) return *failed;
  }
  if (settings) {
    Show(window, Step::WriteSettings);
    // Settings addresses 0 to 9 are never written: the section goes from its byte 10.
    const auto data = image.subspan(layout.settings.offset + SettingsWriteStart,
                                    static_cast<std::size_t>(h.SettingsLength - SettingsWriteStart));
    if (auto failed = WriteAndVerify(link, window, SettingsUpload, data, SettingsWriteStart, stop)) return *failed;
  }
  return Done();
}

// Image loader: whole-memory erase and check, then whole images; nothing is read back.
Outcome UploadToImageLoader(Device& device, WindowOps& window, std::span<const std::uint8_t> image, bool program,
                            bool settings, StopPoint& stop) {
  Usbtbp& link = device.Link;
  ResultCode& last = link.DeviceLink.LastResult;
  const TImageHeader h = device.CurrentHeader;

  // Settings missing from the file are noticed only once the program part is in.
  const bool settingsMissing = settings && h.SettingsLength == 0;
  if (const UploadRefusal refusal = CheckUpload(h, image.size(), program, settings && !settingsMissing);
      refusal != UploadRefusal::None)
    return Refused(refusal);

  const ImageLayout layout = LocateSections(h);
  if (program) {
    Show(window, Step::Erase);
    if (stop.StopBeforeWhole()) return Failed(Step::Erase, last);
    last = link.EraseAll();
    if (last != rcOk) return Failed(Step::Erase, last);
    Show(window, Step::EraseCheck);
    if (stop.StopBeforeWhole()) return Failed(Step::EraseCheck, last);
    last = link.CheckAllErased();
    if (last != rcOk) return Failed(Step::EraseCheck, last);
    Show(window, Step::WriteProgram);
    if (stop.StopBeforeWhole()) return Failed(Step::WriteProgram, last);
    last = link.WriteProgramImage(image.subspan(layout.program.offset).first<ProgramImageLength>());
    if (last != rcOk) return Failed(Step::WriteProgram, last);
  }
  if (settings) {
    if (settingsMissing) return Refused(UploadRefusal::NoSettings);
    RaiseProgressMax(window, 2 * h.SettingsLength);
    Show(window, Step::WriteSettings);
    if (stop.StopBeforeWhole()) return Failed(Step::WriteSettings, last);
    last = link.WriteSettingsImage(image.subspan(layout.settings.offset).first<SettingsImageLength>());
    if (last != rcOk) return Failed(Step::WriteSettings, last);
  }
  return Done();
}

// Image loader, after the whole images went in: each written image read
// back whole and compared with the file.
Outcome ReadBackImages(Device& device, WindowOps& window, std::span<const std::uint8_t> image, bool program,
                       bool settings) {
  struct Written {
    PartToRead part;
    std::size_t fileOffset;
    Step compareStep;
  };
  const ImageLayout layout = LocateSections(device.CurrentHeader);
  std::vector<Written> written;
  if (program)
    written.push_back({{Step::ReadProgramImage, 0, ProgramImageLength}, layout.program.offset, Step::CompareProgram});
  if (settings)
    written.push_back(
        {{Step::ReadSettingsImage, 0, SettingsImageLength}, layout.settings.offset, Step::CompareSettings});
  std::vector<PartToRead> parts;
  std::size_t total = 0;
  for (const Written& w : written) {
    parts.push_back(w.part);
    total += w.part.length;
  }
  std::vector<std::uint8_t> actual(total);
  const Outcome read = ReadParts(device, window, Procedure::Upload, parts, actual);
  if (!read.Done()) return read;
  std::size_t at = 0;
  for (const Written& w : written) {
    // The upload sent exactly these bytes of the file.
    const auto expected = image.subspan(w.fileOffset, w.part.length);
    const auto got = std::span<const std::uint8_t>(actual).subspan(at, w.part.length);
    const auto differs = std::mismatch(expected.begin(), expected.end(), got.begin());
    if (differs.first != expected.end()) {
      Outcome o = Done();
      o.kind = OutcomeKind::DeviceFailed;
      o.step = w.compareStep;
      o.offset = static_cast<std::uint32_t>(differs.first - expected.begin());
      return o;
    }
    at += w.part.length;
  }
  return Done();
}

}  // namespace

Outcome RunUpload(Device& device, WindowOps& window, const UploadOptions& options) {
  Usbtbp& link = device.Link;
  ResultCode& last = link.DeviceLink.LastResult;

  // Link test, only while no version is known.
  if (device.CurrentHeader.Version == 0) {
    last = link.ReadLoaderVersion();
    if (last != rcOk) return Report(window, Failed(Step::Version, last));
  }

  // The open dialog's accept handler records that the operator confirmed a file.
  device.FileAccepted = false;
  window.ExecuteOpenDialog(CurrentDirectory(), [&device] { device.FileAccepted = true; });
  if (!device.FileAccepted) {
    Outcome o = Done();
    o.kind = OutcomeKind::Cancelled;
    o.step = Step::ChooseFile;
    return Report(window, o);
  }

  auto buffer = std::make_unique<std::uint8_t[]>(ImageBufferSize);  // zeroed
  const LoadResult loaded = LoadImageFile(window.OpenDialogFileName(), buffer.get(), ImageBufferSize);
  // A file that opens but cannot be read whole (a folder, an I/O error) is no more use than one that does not open.
  if (!loaded.opened || !loaded.error.empty()) {
    Outcome o = Done();
    o.kind = OutcomeKind::FileRefused;
    o.step = Step::OpenFile;
    return Report(window, o);
  }
  const std::span<const std::uint8_t> image(buffer.get(), loaded.bytesRead);
  // A file without a whole header is refused before it becomes the current image.
  if (image.size() < HeaderSize) return Report(window, Refused(UploadRefusal::ShorterThanHeader));
  if (options.CheckGeneration) {
    // The loader's version from whichever probe answered; asked now when none has.
    if (link.DeviceLink.Version == 0) {
      last = link.ReadLoaderVersion();
      if (last != rcOk) return Report(window, Failed(Step::Version, last));
    }
    const std::uint8_t deviceVersion = link.DeviceLink.Version;
    if (const UploadRefusal refusal = CheckGeneration(DecodeHeader(image.data()).Version, deviceVersion);
        refusal != UploadRefusal::None) {
      Outcome o = Refused(refusal);
      o.version = deviceVersion;
      o.bytes = image.size();
      return Report(window, o);
    }
  }

  window.RepaintWindow();
  window.SetProgressMax(static_cast<int>(HeaderSize));
  device.CurrentHeader = DecodeHeader(image.data());
  RaiseProgressMax(window, 2 * device.CurrentHeader.TableLength);

  const bool program = window.IsChecked(CheckBox::UploadProgram);
  const bool settings = window.IsChecked(CheckBox::UploadSettings);
  StopPoint stop(device.Cancel);
  const bool imageLoader = IsImageLoader(device.CurrentHeader.Version);
  Outcome outcome = StoppedAt(imageLoader ? UploadToImageLoader(device, window, image, program, settings, stop)
                                          : UploadToBlockLoader(device, window, image, program, settings, stop),
                              stop);
  if (outcome.Done() && imageLoader && options.ReadBackImages)
    outcome = ReadBackImages(device, window, image, program, settings);
  outcome.bytes = image.size();
  Report(window, outcome);
  if (outcome.Done()) window.SetProgressPosition(0);
  return outcome;
}

}  // namespace vestrel
