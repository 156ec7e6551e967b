// The loader's commands, per generation. Every request reaching here is a
// complete frame of the length its command needs (loader_model.cpp).

#include <algorithm>

#include "backends/sim/flash_layout.h"
#include "backends/sim/loader_model.h"
#include "backends/sim/reply_frame.h"

namespace vestrel::sim {

namespace {

constexpr std::uint8_t VersionReply = 0x60;
constexpr std::uint8_t Blank = 0xFF;
constexpr std::size_t ArgsEnd = 6;  // data of a block write starts here

// True when [address, address + count) lies inside a memory of `size` bytes.
bool Inside(std::size_t address, std::size_t count, std::size_t size) {
  // Subtracting from `size` instead of adding to `address` rules out wrap-around. In the 2048-byte
  // settings, address 0x7FF takes count 1 but not 2.
  return address <= size && count <= size - address;
}

// `reply` may already hold earlier replies, so the sum is closed from `from` on. With lead 0 and
// version 11 the bytes 00 60 0B sum to 0x6B and the check byte is 0x94.
void AppendVersion(std::vector<std::uint8_t>& reply, std::uint8_t lead, std::uint8_t version) {
  const std::size_t from = reply.size();
  reply.push_back(lead);
  reply.push_back(VersionReply);
  reply.push_back(version);
  CloseReply(reply, from);
}

// Refusal 11 with the first non-blank offset of [from, from + count), or an
// acknowledgement when all of it is blank.
void AppendBlankCheck(std::vector<std::uint8_t>& reply, std::uint8_t lead, const std::vector<std::uint8_t>& memory,
                      std::size_t from, std::size_t count, std::uint8_t command) {
  // Callers pass a range already known to lie inside `memory`, which the iterator arithmetic
  // relies on. A count of 0 finds nothing and is acknowledged.
  const auto first = memory.begin() + static_cast<std::ptrdiff_t>(from);
  const auto last = first + static_cast<std::ptrdiff_t>(count);
  const auto dirty = std::find_if(first, last, [](std::uint8_t b) { return b != Blank; });
  if (dirty == last) {
    AppendAck(reply, lead, command);
    return;
  }
  // The offset counts from the start of the memory, not from `from`. Only its low 16 bits are
  // sent: image offset 0x11170 is reported as 70 11.
  const auto at = static_cast<std::size_t>(dirty - memory.begin());
  AppendRefusal(reply, lead, DeviceNotErased,
                {static_cast<std::uint8_t>(at & 0xFF), static_cast<std::uint8_t>((at >> 8) & 0xFF)});
}

// Read reply: lead, code|0x40, [address lo, hi,] data, check.
void AppendRead(std::vector<std::uint8_t>& reply, std::uint8_t lead, std::uint8_t command, const std::uint8_t* head,
                std::size_t headLength, const std::vector<std::uint8_t>& memory, std::size_t from, std::size_t count) {
  // The 3 covers lead, code and check byte. The image loader passes no head, the block loader two
  // address bytes, so a block read of 16 bytes gives 21.
  const std::size_t start = reply.size();
  reply.reserve(start + count + headLength + 3);
  reply.push_back(lead);
  reply.push_back(static_cast<std::uint8_t>(command | 0x40));
  reply.insert(reply.end(), head, head + headLength);
  const auto first = memory.begin() + static_cast<std::ptrdiff_t>(from);
  reply.insert(reply.end(), first, first + static_cast<std::ptrdiff_t>(count));
  CloseReply(reply, start);
}

// Whole microseconds only: the full image takes 100 + 120576 / 4 = 30244, while a count below 4
// adds nothing.
std::uint64_t BlankCheckUs(std::size_t count) {
  return LoaderTiming::RequestUs + count / LoaderTiming::BlankCheckBytesPerUs;
}

}  // namespace

// The sum is tested before the command is looked at, so a request that fails it changes no memory.
// Version and disconnect are answered here because both generations treat them alike.
std::uint64_t LoaderModel::Run(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply) {
  if (SumOf(request.data(), request.size()) != 0xFF) {
    AppendRefusal(reply, config_.ReplyByte0, DeviceBadRequestCheck);
    return LoaderTiming::RequestUs;
  }
  switch (request[1]) {
    case 0x20:
      AppendVersion(reply, config_.ReplyByte0, config_.Version);
      return LoaderTiming::RequestUs;
    case 0x22:
      AppendAck(reply, config_.ReplyByte0, request[1]);
      return LoaderTiming::RequestUs;
    default:
      return config_.Kind == LoaderKind::Block ? RunBlock(request, reply) : RunImage(request, reply);
  }
}

std::uint64_t LoaderModel::RunBlock(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply) {
  const std::uint8_t command = request[1];
  // Handled before the count is read, because an erase frame has only 5 bytes and no second
  // argument word.
  if (command == 0x2E) {
    const FlashSector sector = SectorContaining(WordAt(request, 2));
    // No range check is needed: a 16-bit address falls in a sector that ends at 0x10000 at the
    // latest, the size of the block loader's program memory.
    std::fill_n(program_.begin() + sector.Start, sector.Size, Blank);
    AppendAck(reply, config_.ReplyByte0, command);
    return LoaderTiming::RequestUs + LoaderTiming::SectorEraseUs;
  }
  // Unknown codes must leave here, since their frames may be 3 bytes long and hold no address or
  // count to read below.
  if (command != 0x26 && command != 0x28 && command != 0x2A && command != 0x32 && command != 0x34) {
    AppendRefusal(reply, config_.ReplyByte0, DeviceUnknownCommand);
    return LoaderTiming::RequestUs;
  }
  const std::size_t address = WordAt(request, 2);
  const std::size_t count = WordAt(request, 4);
  const bool settings = command == 0x32 || command == 0x34;
  std::vector<std::uint8_t>& memory = settings ? settings_ : program_;
  if (!Inside(address, count, memory.size())) {
    AppendRefusal(reply, config_.ReplyByte0, DeviceOutOfRange);
    return LoaderTiming::RequestUs;
  }
  switch (command) {
    case 0x26:
      AppendBlankCheck(reply, config_.ReplyByte0, memory, address, count, command);
      return BlankCheckUs(count);
    case 0x28:  // flash: a write can only clear bits
      // Writing 0x3C over 0xF0 leaves 0x30; setting bits again takes an erase. Framing guarantees
      // `count` data bytes in the request.
      for (std::size_t i = 0; i < count; ++i)
        program_[address + i] = static_cast<std::uint8_t>(program_[address + i] & request[ArgsEnd + i]);
      AppendAck(reply, config_.ReplyByte0, command);
      return LoaderTiming::RequestUs + count * LoaderTiming::ProgramByteUs;
    case 0x34:  // settings: plain overwrite
      std::copy_n(request.begin() + ArgsEnd, count, settings_.begin() + static_cast<std::ptrdiff_t>(address));
      AppendAck(reply, config_.ReplyByte0, command);
      return LoaderTiming::RequestUs + count * LoaderTiming::SettingsByteUs;
    default:  // 0x2A, 0x32: bytes 2 and 3 echo the address
      AppendRead(reply, config_.ReplyByte0, command, request.data() + 2, 2, memory, address, count);
      return LoaderTiming::RequestUs;
  }
}

// Requests here carry no address or count: data starts at byte 2 and covers the whole memory. The
// sector erase 0x2E ends in the default refusal.
std::uint64_t LoaderModel::RunImage(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply) {
  const std::uint8_t command = request[1];
  switch (command) {
    case 0x24:
      std::fill(program_.begin(), program_.end(), Blank);
      AppendAck(reply, config_.ReplyByte0, command);
      return LoaderTiming::RequestUs + LoaderTiming::MassEraseUs;
    case 0x26:
      AppendBlankCheck(reply, config_.ReplyByte0, program_, 0, program_.size(), command);
      return BlankCheckUs(program_.size());
    case 0x28:
      // The length set by RequestLengthAt guarantees a request byte for each program byte. At 30
      // µs a byte the write is modelled as 3617380 µs.
      for (std::size_t i = 0; i < program_.size(); ++i)
        program_[i] = static_cast<std::uint8_t>(program_[i] & request[2 + i]);
      AppendAck(reply, config_.ReplyByte0, command);
      return LoaderTiming::RequestUs + program_.size() * LoaderTiming::ProgramByteUs;
    case 0x2A:
      AppendRead(reply, config_.ReplyByte0, command, nullptr, 0, program_, 0, program_.size());
      return LoaderTiming::RequestUs;
    case 0x32:
      AppendRead(reply, config_.ReplyByte0, command, nullptr, 0, settings_, 0, settings_.size());
      return LoaderTiming::RequestUs;
    case 0x34:
      std::copy_n(request.begin() + 2, settings_.size(), settings_.begin());
      AppendAck(reply, config_.ReplyByte0, command);
      return LoaderTiming::RequestUs + settings_.size() * LoaderTiming::SettingsByteUs;
    default:
      AppendRefusal(reply, config_.ReplyByte0, DeviceUnknownCommand);
      return LoaderTiming::RequestUs;
  }
}

}  // namespace vestrel::sim
