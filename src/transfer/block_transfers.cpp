/*
 * Splits a memory range into blocks and sends them one after another through a Usbtbp block
 * method. The four public functions differ only in the method they hand to ReadRange or
 * WriteRange. Both loops check the length, then for each block ask the stop point, send, store the
 * code and advance the progress, so only blocks that succeeded are counted.
 */
#include "transfer/block_transfers.h"

#include <algorithm>

namespace vestrel {

namespace {

using ReadBlock = ResultCode (Usbtbp::*)(std::uint16_t, std::uint16_t);
using WriteBlock = ResultCode (Usbtbp::*)(std::span<const std::uint8_t>, std::uint16_t);

// Sets a failure code although nothing was sent, so LastResult does not keep the code of an
// earlier command. 65535 bytes pass, 65536 do not.
bool Representable(Usbtbp& link, std::size_t length) {
  if (length <= MaxRangeLength) return true;
  link.DeviceLink.LastResult = rcWriteFailed;
  return false;
}

// The last block carries the rest; an empty range still sends one block.
int ReadRange(Usbtbp& link, Progress& progress, ReadBlock readBlock, std::span<std::uint8_t> out, std::uint16_t address,
              StopPoint* stop) {
  if (!Representable(link, out.size())) return 0;
  do {
    if (stop != nullptr && stop->StopBefore(address)) return 0;
    // 300 bytes are read as 128, 128 and 44.
    const auto block = static_cast<std::uint16_t>(std::min<std::size_t>(out.size(), ReadBlockSize));
    link.DeviceLink.LastResult = (link.*readBlock)(address, block);
    if (link.DeviceLink.LastResult != rcOk) return 0;
    AdvanceProgress(progress, block);
    // Each reply is taken from the same buffer, so the data must be copied out before the next
    // block is requested.
    const auto data = std::span<const std::uint8_t>(link.FrameBuffers.Reply).subspan(Usbtbp::BlockDataOffset, block);
    std::copy(data.begin(), data.end(), out.begin());
    out = out.subspan(block);
    // The address wraps at 16 bits: after a block of 128 at 0xFF80 it is 0.
    address = static_cast<std::uint16_t>(address + block);
  } while (!out.empty());
  return 1;
}

int WriteRange(Usbtbp& link, Progress& progress, WriteBlock writeBlock, std::span<const std::uint8_t> in,
               std::uint16_t address, StopPoint* stop) {
  if (!Representable(link, in.size())) return 0;
  do {
    if (stop != nullptr && stop->StopBefore(address)) return 0;
    // 300 bytes are written as 121, 121 and 58.
    const auto block = in.first(std::min<std::size_t>(in.size(), WriteBlockSize));
    link.DeviceLink.LastResult = (link.*writeBlock)(block, address);
    // Blocks already written stay written; nothing is rolled back.
    if (link.DeviceLink.LastResult != rcOk) return 0;
    AdvanceProgress(progress, static_cast<std::uint16_t>(block.size()));
    in = in.subspan(block.size());
    // block is a span of its own, so its size still holds after in was shortened: a full block at
    // 0x1000 is followed by one at 0x1079.
    address = static_cast<std::uint16_t>(address + block.size());
  } while (!in.empty());
  return 1;
}

}  // namespace

int ReadProgramRange(Usbtbp& link, Progress& progress, std::span<std::uint8_t> destination, std::uint16_t address,
                     StopPoint* stop) {
  return ReadRange(link, progress, &Usbtbp::ReadProgramBlock, destination, address, stop);
}

int ReadSettingsRange(Usbtbp& link, Progress& progress, std::span<std::uint8_t> destination, std::uint16_t address,
                      StopPoint* stop) {
  return ReadRange(link, progress, &Usbtbp::ReadSettingsBlock, destination, address, stop);
}

int WriteProgramRange(Usbtbp& link, Progress& progress, std::span<const std::uint8_t> source, std::uint16_t address,
                      StopPoint* stop) {
  return WriteRange(link, progress, &Usbtbp::WriteProgramBlock, source, address, stop);
}

int WriteSettingsRange(Usbtbp& link, Progress& progress, std::span<const std::uint8_t> source, std::uint16_t address,
                       StopPoint* stop) {
  return WriteRange(link, progress, &Usbtbp::WriteSettingsBlock, source, address, stop);
}

}  // namespace vestrel
