#include "procedures/upload.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/image_file.h"
#include "image/upload_checks.h"
#include "link/commands.h"
#include "procedures/procedure_steps.h"
#include "procedures/read_parts.h"
#include "transfer/block_transfers.h"
#include "transfer/erase_plan.h"
#include "transfer/verification.h"

namespace vestrel {

// An image-loader file's sections go to the device whole, one command each.
static_assert(ProgramSectionLength == ProgramImageLength && SettingsSectionLength == SettingsImageLength);

namespace {

Outcome Failed(Step step, ResultCode code) {
  return Outcome::DeviceFailure(Procedure::Upload, step, code);
}

Outcome FailedAt(Step step, ResultCode code, std::uint16_t address) {
  return Outcome::DeviceFailure(Procedure::Upload, step, code, address);
}

Outcome Refused(UploadRefusal refusal) {
  return Outcome::FileRefused(Procedure::Upload, Step::CheckFile, refusal);
}

Outcome Done() {
  return Outcome::Completed(Procedure::Upload);
}

// A written range read back and compared: nothing when it matched, else the
// failure (`last` is read once the check has run).
std::optional<Outcome> ReadBackFailure(const RangeCheck& check, Step readStep, Step compareStep,
                                       const ResultCode& last) {
  switch (check.Result) {
    case RangeResult::Same:
      return std::nullopt;
    case RangeResult::ReadFailed:
      return Failed(readStep, last);
    case RangeResult::TooLong:
      return Refused(UploadRefusal::SectionTooLong);
    case RangeResult::Differs:
      return Outcome::DeviceFailure(Procedure::Upload, compareStep, std::nullopt, check.Address);
  }
  return std::nullopt;
}

// One memory range of the block loader: where it goes and how it is moved.
struct RangeUpload {
  int (*Write)(Usbtbp&, Progress&, std::span<const std::uint8_t>, std::uint16_t, StopPoint*);
  RangeCheck (*Verify)(Usbtbp&, Progress&, std::span<const std::uint8_t>, std::uint16_t, StopPoint*);
  Step WriteStep;
  Step ReadStep;
  Step CompareStep;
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
  if (range.Write(link, window, data, address, &stop) == 0) return Failed(range.WriteStep, last);
  return ReadBackFailure(range.Verify(link, window, data, address, &stop), range.ReadStep, range.CompareStep, last);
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
    AnnounceStep(window, Step::Erase);
    const std::uint16_t rangeStart = eraseStart;
    if (EraseRange(link, eraseStart, eraseEnd, &stop) == 0) return FailedAt(Step::Erase, last, eraseStart);

    AnnounceStep(window, Step::EraseCheck);
    std::uint16_t checkAddress = rangeStart;
    if (stop.StopBefore(rangeStart)) return Failed(Step::EraseCheck, last);
    last = link.CheckErased(rangeStart, static_cast<std::uint16_t>(eraseEnd - rangeStart), checkAddress);
    if (last != rcOk) return FailedAt(Step::EraseCheck, last, checkAddress);
  }

  const ImageLayout layout = LocateSections(h);
  if (program) {
    AnnounceStep(window, Step::WriteTables);
    const auto tables = image.subspan(layout.Tables.Offset, h.TableLength);
    if (auto failed = WriteAndVerify(link, window, TablesUpload, tables, TableBase, stop)) return *failed;
    const auto code = image.subspan(layout.Program.Offset, h.ProgramLength);
    if (auto failed = WriteAndVerify(link, window, ProgramUpload, code, ProgramBase, stop)) return *failed;
  }
  if (settings) {
    AnnounceStep(window, Step::WriteSettings);
    // Settings addresses 0 to 9 are never written: the section goes from its byte 10.
    const auto data = image.subspan(layout.Settings.Offset + SettingsWriteStart,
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
    AnnounceStep(window, Step::Erase);
    if (stop.StopBeforeWhole()) return Failed(Step::Erase, last);
    last = link.EraseAll();
    if (last != rcOk) return Failed(Step::Erase, last);
    AnnounceStep(window, Step::EraseCheck);
    if (stop.StopBeforeWhole()) return Failed(Step::EraseCheck, last);
    last = link.CheckAllErased();
    if (last != rcOk) return Failed(Step::EraseCheck, last);
    AnnounceStep(window, Step::WriteProgram);
    if (stop.StopBeforeWhole()) return Failed(Step::WriteProgram, last);
    last = link.WriteProgramImage(image.subspan(layout.Program.Offset).first<ProgramImageLength>());
    if (last != rcOk) return Failed(Step::WriteProgram, last);
  }
  if (settings) {
    if (settingsMissing) return Refused(UploadRefusal::NoSettings);
    RaiseProgressMax(window, 2 * h.SettingsLength);
    AnnounceStep(window, Step::WriteSettings);
    if (stop.StopBeforeWhole()) return Failed(Step::WriteSettings, last);
    last = link.WriteSettingsImage(image.subspan(layout.Settings.Offset).first<SettingsImageLength>());
    if (last != rcOk) return Failed(Step::WriteSettings, last);
  }
  return Done();
}

// Image loader, after the whole images went in: each written image read
// back whole and compared with the file.
Outcome ReadBackImages(Device& device, WindowOps& window, std::span<const std::uint8_t> image, bool program,
                       bool settings) {
  struct Written {
    PartToRead Part;
    std::size_t FileOffset;
    Step CompareStep;
  };
  const ImageLayout layout = LocateSections(device.CurrentHeader);
  std::vector<Written> written;
  if (program)
    written.push_back({{Step::ReadProgramImage, 0, ProgramImageLength}, layout.Program.Offset, Step::CompareProgram});
  if (settings)
    written.push_back(
        {{Step::ReadSettingsImage, 0, SettingsImageLength}, layout.Settings.Offset, Step::CompareSettings});
  std::vector<PartToRead> parts;
  std::size_t total = 0;
  for (const Written& w : written) {
    parts.push_back(w.Part);
    total += w.Part.Length;
  }
  std::vector<std::uint8_t> actual(total);
  const Outcome read = ReadParts(device, window, Procedure::Upload, parts, actual);
  if (!read.Done()) return read;
  std::size_t at = 0;
  for (const Written& w : written) {
    // The upload sent exactly these bytes of the file.
    const auto expected = image.subspan(w.FileOffset, w.Part.Length);
    const auto got = std::span<const std::uint8_t>(actual).subspan(at, w.Part.Length);
    const auto differs = std::mismatch(expected.begin(), expected.end(), got.begin());
    if (differs.first != expected.end()) {
      return Outcome::Mismatch(Procedure::Upload, w.CompareStep,
                               static_cast<std::uint32_t>(differs.first - expected.begin()));
    }
    at += w.Part.Length;
  }
  return Done();
}

// Step 1, the link test: asked only while no version is known. Nothing when
// the loader answered, else the failure.
std::optional<Outcome> LinkTest(Device& device, WindowOps& window) {
  if (device.CurrentHeader.Version != 0) return std::nullopt;
  ResultCode& last = device.Link.DeviceLink.LastResult;
  last = device.Link.ReadLoaderVersion();
  if (last != rcOk) return Report(window, Failed(Step::Version, last));
  return std::nullopt;
}

// Everything after the file has been read: the image's first bytes (at most
// ImageBufferSize) are all the procedure uses of the file from here on.
Outcome UploadImage(Device& device, WindowOps& window, std::span<const std::uint8_t> image,
                    const UploadOptions& options) {
  Usbtbp& link = device.Link;
  ResultCode& last = link.DeviceLink.LastResult;
  // A file without a whole header is refused before it becomes the current image.
  if (image.size() < HeaderSize) return Report(window, Refused(UploadRefusal::ShorterThanHeader));
  if (options.CheckGeneration) {
    // The loader's version from whichever probe answered; asked now when none has.
    if (link.DeviceLink.Version == 0) {
      last = link.ReadLoaderVersion();
      if (last != rcOk) return Report(window, Failed(Step::Version, last));
    }
    const std::uint8_t deviceVersion = link.DeviceLink.Version;
    if (CheckGeneration(DecodeHeader(image.data()).Version, deviceVersion) != UploadRefusal::None)
      return Report(window, Outcome::OtherGeneration(Procedure::Upload, deviceVersion).WithBytes(image.size()));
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
  outcome = outcome.WithBytes(image.size());
  TellOperator(window, outcome);
  if (outcome.Done()) window.SetProgressPosition(0);
  return outcome;
}

}  // namespace

Outcome RunUpload(Device& device, WindowOps& window, const UploadOptions& options) {
  if (auto failed = LinkTest(device, window)) return *failed;

  // The open dialog's accept handler records that the operator confirmed a file.
  device.FileAccepted = false;
  window.ExecuteOpenDialog(CurrentDirectory(), [&device] { device.FileAccepted = true; });
  if (!device.FileAccepted) {
    return Report(window, Outcome::Cancelled(Procedure::Upload, Step::ChooseFile));
  }

  // The file is read here, once; nothing after this looks at it again.
  auto buffer = std::make_unique<std::uint8_t[]>(ImageBufferSize);  // zeroed
  const Result<std::size_t> bytesRead = ReadImageFileInto(window.OpenDialogFileName(), buffer.get(), ImageBufferSize);
  // A file that opens but cannot be read whole (a folder, an I/O error) is no more use than one that does not open.
  if (!bytesRead) {
    return Report(window, Outcome::FileRefused(Procedure::Upload, Step::OpenFile));
  }
  return UploadImage(device, window, std::span<const std::uint8_t>(buffer.get(), *bytesRead), options);
}

Outcome RunUpload(Device& device, WindowOps& window, std::span<const std::uint8_t> image,
                  const UploadOptions& options) {
  if (auto failed = LinkTest(device, window)) return *failed;
  return UploadImage(device, window, image.first(std::min(image.size(), ImageBufferSize)), options);
}

}  // namespace vestrel
