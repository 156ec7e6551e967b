#include "transfer/block_transfers.h"

#include <algorithm>
#include <cstring>

namespace vestrel {

namespace {

using ReadBlock = ResultCode (Usbtbp::*)(std::uint16_t, std::uint16_t);
using WriteBlock = ResultCode (Usbtbp::*)(const std::uint8_t*, std::uint16_t, std::uint16_t);

// The last block carries the rest; a count of 0 still sends one block.
int ReadRange(Usbtbp& link, Progress& progress, ReadBlock readBlock, std::uint8_t* out, std::uint16_t address,
              std::uint16_t count, StopPoint* stop) {
  std::uint16_t remaining = count;
  do {
    if (stop != nullptr && stop->StopBefore(address)) return 0;
    const std::uint16_t block = std::min(remaining, ReadBlockSize);
    link.DeviceLink.LastResult = (link.*readBlock)(address, block);
    if (link.DeviceLink.LastResult != rcOk) return 0;
    AdvanceProgress(progress, block);
    // A count of 0 may come with no destination at all: copy nothing then.
    if (block > 0) std::memcpy(out, link.FrameBuffers.Reply.data() + Usbtbp::BlockDataOffset, block);
    out += block;
    remaining = static_cast<std::uint16_t>(remaining - block);
    address = static_cast<std::uint16_t>(address + block);
  } while (remaining > 0);
  return 1;
}

int WriteRange(Usbtbp& link, Progress& progress, WriteBlock writeBlock, const std::uint8_t* in,
               std::uint16_t address, std::uint16_t count, StopPoint* stop) {
  std::uint16_t remaining = count;
  do {
    if (stop != nullptr && stop->StopBefore(address)) return 0;
    const std::uint16_t block = std::min(remaining, WriteBlockSize);
    link.DeviceLink.LastResult = (link.*writeBlock)(in, address, block);
    if (link.DeviceLink.LastResult != rcOk) return 0;
    AdvanceProgress(progress, block);
    in += block;
    remaining = static_cast<std::uint16_t>(remaining - block);
    address = static_cast<std::uint16_t>(address + block);
  } while (remaining > 0);
  return 1;
}

}  // namespace

int ReadProgramRange(Usbtbp& link, Progress& progress, std::uint8_t* destination, std::uint16_t address,
                     std::uint16_t count, StopPoint* stop) {
  return ReadRange(link, progress, &Usbtbp::ReadProgramBlock, destination, address, count, stop);
}

int ReadSettingsRange(Usbtbp& link, Progress& progress, std::uint8_t* destination, std::uint16_t address,
                      std::uint16_t count, StopPoint* stop) {
  return ReadRange(link, progress, &Usbtbp::ReadSettingsBlock, destination, address, count, stop);
}

int WriteProgramRange(Usbtbp& link, Progress& progress, const std::uint8_t* source, std::uint16_t address,
                      std::uint16_t count, StopPoint* stop) {
  return WriteRange(link, progress, &Usbtbp::WriteProgramBlock, source, address, count, stop);
}

int WriteSettingsRange(Usbtbp& link, Progress& progress, const std::uint8_t* source, std::uint16_t address,
                       std::uint16_t count, StopPoint* stop) {
  return WriteRange(link, progress, &Usbtbp::WriteSettingsBlock, source, address, count, stop);
}

}  // namespace vestrel
