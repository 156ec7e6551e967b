/*
 * Reads a list of device parts back to back into one buffer for the procedures that need device
 * memory. ReadParts announces a part, checks that it fits, and has ReadOne pick the matching link
 * command. The fill offset moves on only after a whole part has arrived, and one StopPoint spans
 * all the parts, so a stop or a failure ends the run with the count of complete parts.
 */
#include "procedures/read_parts.h"

#include <algorithm>

#include "link/commands.h"
#include "procedures/procedure_steps.h"
#include "transfer/block_transfers.h"

namespace vestrel {

namespace {

// Both range reads return 1 for success; otherwise the reason is taken from the link's LastResult.
ResultCode ReadOne(Usbtbp& link, Progress& progress, const PartToRead& part, std::span<std::uint8_t> into,
                   StopPoint& stop) {
  switch (part.Step) {
    case Step::ReadTables:
    case Step::ReadProgram:
      return ReadProgramRange(link, progress, into, part.Address, &stop) == 1 ? rcOk : link.DeviceLink.LastResult;
    case Step::ReadSettings:
      return ReadSettingsRange(link, progress, into, part.Address, &stop) == 1 ? rcOk : link.DeviceLink.LastResult;
    case Step::ReadProgramImage:
    case Step::ReadSettingsImage: {
      ResultCode& last = link.DeviceLink.LastResult;
      // No command is sent here, so the code returned is left over from before; ReadParts looks at
      // the stop before it looks at the code.
      if (stop.StopBeforeWhole()) return last;
      last = part.Step == Step::ReadProgramImage ? link.ReadProgramImage() : link.ReadSettingsImage();
      if (last == rcOk) {
        const auto data =
            std::span<const std::uint8_t>(link.FrameBuffers.Reply).subspan(Usbtbp::ImageDataOffset, into.size());
        std::copy(data.begin(), data.end(), into.begin());
      }
      return last;
    }
    default:
      return rcReadFailed;
  }
}

// An image part must have exactly its image's length, while a block part may be up to 0xFFFF
// bytes: 65535 passes if there is room, 65536 is refused however large the buffer.
bool Fits(const PartToRead& part, std::size_t room) {
  const bool imagePart = part.Step == Step::ReadProgramImage || part.Step == Step::ReadSettingsImage;
  const std::size_t limit = part.Step == Step::ReadProgramImage    ? ProgramImageLength
                            : part.Step == Step::ReadSettingsImage ? SettingsImageLength
                                                                   : 0xFFFF;
  return part.Length <= room && (imagePart ? part.Length == limit : part.Length <= limit);
}

}  // namespace

Outcome ReadParts(Device& device, WindowOps& window, Procedure procedure, std::span<const PartToRead> parts,
                  std::span<std::uint8_t> into) {
  Usbtbp& link = device.Link;
  std::string announced;
  std::size_t fill = 0;
  StopPoint stop(device.Cancel);
  for (const PartToRead& part : parts) {
    // Texts are compared, not steps, so neighbouring parts with the same text are announced once.
    if (const std::string text = StepText(part.Step); text != announced) {
      AnnounceStep(window, part.Step);
      announced = text;
    }
    if (!Fits(part, into.size() - fill)) {
      // Nothing was sent for this part, so LastResult is set by hand to agree with the outcome.
      link.DeviceLink.LastResult = rcReadFailed;
      return Outcome::DeviceFailure(procedure, part.Step, rcReadFailed);
    }
    const ResultCode rc = ReadOne(link, window, part, into.subspan(fill, part.Length), stop);
    if (stop.Stopped()) {
      // StoppedAt converts only a DeviceFailed outcome, hence the failure built first. The bytes
      // cover complete parts: stopped in the second of two 100-byte parts, the count is 100.
      return StoppedAt(Outcome::DeviceFailure(procedure, part.Step, rc), stop).WithBytes(fill);
    }
    if (rc != rcOk) {
      if (part.Step == Step::ReadSettings) {
        // What the failing exchange left: the bytes received and their sum.
        const auto received = link.ReceivedReply();
        return Outcome::SettingsReadFailure(procedure, rc, static_cast<std::uint32_t>(received.size()),
                                            Usbtbp::FrameSum(received))
            .WithBytes(fill);
      }
      return Outcome::DeviceFailure(procedure, part.Step, rc).WithBytes(fill);
    }
    fill += part.Length;
  }
  return Outcome::Completed(procedure).WithBytes(fill);
}

}  // namespace vestrel
