/*
 * Reads the chosen parts of the device's memory into one buffer laid out like the image file, then
 * saves that buffer under a name the operator picks. The device's shared CurrentHeader is filled
 * in first, because both the encoded header and the list of parts are derived from it. ReadParts
 * then fills the buffer behind the header, and the save dialog opens only after every part has
 * been read.
 */
#include "procedures/read_back.h"

#include <memory>
#include <span>
#include <vector>

#include "image/image_file.h"
#include "link/commands.h"
#include "procedures/procedure_steps.h"
#include "procedures/read_parts.h"

namespace vestrel {

namespace {

// What the chosen parts make of the device's memory, in file order.
std::vector<PartToRead> PartsToRead(const TImageHeader& h, bool imageLoader, bool program, bool settings) {
  // The image loader branch takes its lengths from constants, because RunReadBack puts marker
  // values in the header's program and table lengths for that loader.
  std::vector<PartToRead> parts;
  if (imageLoader) {
    if (program) parts.push_back({Step::ReadProgramImage, 0, ProgramImageLength});
    if (settings) parts.push_back({Step::ReadSettingsImage, 0, SettingsImageLength});
    return parts;
  }
  if (program) {
    parts.push_back({Step::ReadTables, TableBase, h.TableLength});
    parts.push_back({Step::ReadProgram, ProgramBase, h.ProgramLength});
  }
  if (settings) parts.push_back({Step::ReadSettings, 0, h.SettingsLength});
  return parts;
}

}  // namespace

Outcome RunReadBack(Device& device, WindowOps& window) {
  Usbtbp& link = device.Link;
  ResultCode& last = link.DeviceLink.LastResult;
  TImageHeader& h = device.CurrentHeader;

  // Zero stands for a version not yet known, so a version found earlier saves this exchange.
  if (h.Version == 0) {
    last = link.ReadLoaderVersion();
    if (last != rcOk) return Report(window, Outcome::DeviceFailure(Procedure::ReadBack, Step::Version, last));
    h.Version = link.DeviceLink.Version;
  }

  // CurrentHeader outlives the run; clearing the lengths keeps an unticked part at length 0 in the
  // saved header.
  h.ProgramLength = 0;
  h.TableLength = 0;
  h.SettingsLength = 0;
  window.SetProgressMax(static_cast<int>(HeaderSize));
  const bool imageLoader = IsImageLoader(h.Version);
  const bool program = window.IsChecked(CheckBox::ReadProgram);
  const bool settings = window.IsChecked(CheckBox::ReadSettings);
  if (program) {
    h.ProgramLength = imageLoader ? ImageProgramMarker : ProgramRegionLength;
    RaiseProgressMax(window, h.ProgramLength);
    h.TableLength = imageLoader ? ImageTableMarker : TableRegionLength;
    RaiseProgressMax(window, h.TableLength);
  }
  if (settings) {
    h.SettingsLength = SettingsImageLength;
    RaiseProgressMax(window, h.SettingsLength);
  }

  auto image = std::make_unique<std::uint8_t[]>(ImageBufferSize);
  const std::span<std::uint8_t> buffer(image.get(), ImageBufferSize);
  // The version and all three lengths must be final here, since the header is not encoded again.
  EncodeHeader(h, buffer.data());
  window.SetProgressPosition(static_cast<int>(HeaderSize));
  window.RepaintWindow();

  const std::vector<PartToRead> parts = PartsToRead(h, imageLoader, program, settings);
  const Outcome read = ReadParts(device, window, Procedure::ReadBack, parts, buffer.subspan(HeaderSize));
  if (!read.Done()) return Report(window, read);
  // ReadParts counts only the bytes behind the header, so the file length adds HeaderSize.
  const std::size_t bytes = read.Bytes() + HeaderSize;
  const Outcome outcome = read.WithBytes(bytes);

  window.SetStatus(StatusText(outcome));
  window.SetProgressPosition(0);

  // Backing out of the dialog is not reported, so the status text set above stays on show.
  if (!window.ExecuteSaveDialog(CurrentDirectory())) {
    return Outcome::Cancelled(Procedure::ReadBack, Step::Save).WithBytes(bytes);
  }
  SaveWatch watch;
  watch.Temporary = [&window](const std::string& path, bool exists) { window.SaveTemporary(path, exists); };
  if (const Status saved = SaveImageFile(window.SaveDialogFileName(), buffer.data(), bytes, watch); !saved) {
    // The window shows its own text alone.
    return Report(window, Outcome::SaveFailed(Procedure::ReadBack, saved.Reason()).WithBytes(bytes));
  }
  return outcome;
}

}  // namespace vestrel
