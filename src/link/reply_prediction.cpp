/*
 * Foresees a reply's check byte from two sources: ReplyPredictor learns the uninterpreted bytes
 * from good replies, and MemoryShadow keeps what the host wrote, so that its sums can serve as
 * ReplyForesight::DataSum. Learn() fills tables per reply code, which Expect() reads and combines
 * with the code and data sum modulo 256. Where either side lacks a needed value, the answer is
 * nothing rather than a guess.
 */
#include "link/reply_prediction.h"

#include <numeric>

namespace vestrel {

namespace {
constexpr std::size_t AckLength = 3;
constexpr std::size_t VersionLength = 4;
constexpr std::size_t BlockReadOverhead = 5;
constexpr std::size_t ImageReadOverhead = 3;

std::uint8_t Add(std::uint8_t a, std::uint8_t b) {
  return static_cast<std::uint8_t>(a + b);
}

// The check byte that makes the frame sum to 0xFF.
std::uint8_t CheckFor(std::uint8_t sumBefore) {
  return static_cast<std::uint8_t>(0xFF - sumBefore);
}
}  // namespace

void ReplyPredictor::Learn(const ReplyForesight& asked, std::span<const std::uint8_t> reply) {
  // The code indexes tables of 128 entries, so a larger one must be turned away here.
  if (reply.size() < AckLength || reply[1] >= Codes) return;
  const std::uint8_t lead = reply[0];
  const std::uint8_t code = reply[1];
  switch (asked.Form) {
    case ReplyForm::Version:
      if (reply.size() != VersionLength) return;
      versionCheck_ = reply.back();
      break;
    case ReplyForm::Ack:
      if (reply.size() != AckLength) return;
      ackLead_[code] = lead;
      break;
    case ReplyForm::BlockRead:
      if (reply.size() < BlockReadOverhead) return;
      // For address 0x1234 an echo has 0x34 in byte 2 and 0x12 in byte 3.
      blockHead_[code] =
          BlockHead{lead, reply[2], reply[3], reply[2] == (asked.Address & 0xFF) && reply[3] == (asked.Address >> 8)};
      break;
    case ReplyForm::ImageRead:
      if (reply.size() < ImageReadOverhead) return;
      imageLead_[code] = lead;
      break;
  }
  // Replies of an unfitting length have returned above, so they leave the fallback lead unchanged.
  anyLead_ = lead;
}

std::optional<std::uint8_t> ReplyPredictor::Expect(const ReplyForesight& asked, std::uint8_t code) const {
  if (code >= Codes || !asked.DataSum) return std::nullopt;
  std::optional<std::uint8_t> overhead;
  switch (asked.Form) {
    case ReplyForm::Version:
      return versionCheck_;
    case ReplyForm::Ack:
      overhead = ackLead_[code] ? ackLead_[code] : anyLead_;
      break;
    case ReplyForm::BlockRead:
      // There is no fallback to anyLead_ here: bytes 2 and 3 are unknown until a block read with
      // this code has been learned.
      if (const auto& head = blockHead_[code]) {
        const auto lo = static_cast<std::uint8_t>(head->EchoesAddress ? asked.Address & 0xFF : head->Byte2);
        const auto hi = static_cast<std::uint8_t>(head->EchoesAddress ? asked.Address >> 8 : head->Byte3);
        overhead = Add(Add(head->Lead, lo), hi);
      }
      break;
    case ReplyForm::ImageRead:
      overhead = imageLead_[code] ? imageLead_[code] : anyLead_;
      break;
  }
  if (!overhead) return std::nullopt;
  // Lead 0x02, code 0x45 and data sum 0 add up to 0x47, so the check byte is 0xB8.
  return CheckFor(Add(Add(*overhead, code), *asked.DataSum));
}

MemoryShadow::Memory& MemoryShadow::Of(Space space) {
  Memory& memory = memory_[space];
  if (memory.Bytes.empty()) {
    memory.Bytes.assign(SpaceSize, 0);
    memory.Known.assign(SpaceSize, false);
  }
  return memory;
}

void MemoryShadow::Wrote(Space space, std::uint16_t address, std::span<const std::uint8_t> data) {
  Memory& memory = Of(space);
  for (std::size_t i = 0; i < data.size() && i < SpaceSize; ++i) {
    const std::size_t at = (address + i) % SpaceSize;
    memory.Bytes[at] = data[i];
    memory.Known[at] = true;
  }
}

void MemoryShadow::Forget(Space space, std::uint16_t address, std::size_t count) {
  // Indexed directly, since Of() would allocate the whole space just to mark bytes that are
  // unknown anyway.
  Memory& memory = memory_[space];
  if (memory.Known.empty()) return;
  for (std::size_t i = 0; i < count && i < SpaceSize; ++i) memory.Known[(address + i) % SpaceSize] = false;
}

void MemoryShadow::ForgetAll(Space space) {
  memory_[space] = Memory{};
}

std::optional<std::uint8_t> MemoryShadow::Sum(Space space, std::uint16_t address, std::size_t count) const {
  const Memory& memory = memory_[space];
  // While the space has no buffers even a count of 0 gives nothing; once it has them, a count of 0
  // gives 0.
  if (memory.Known.empty() || count > SpaceSize) return std::nullopt;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = (address + i) % SpaceSize;
    if (!memory.Known[at]) return std::nullopt;
    sum = Add(sum, memory.Bytes[at]);
  }
  return sum;
}

void MemoryShadow::WroteImage(Space space, std::span<const std::uint8_t> image) {
  // Kept apart from the byte map: Forget() and ForgetAll() leave this sum standing, and clearing
  // it takes ForgetImage().
  imageSum_[space] = std::accumulate(image.begin(), image.end(), std::uint8_t{0}, Add);
}

}  // namespace vestrel
