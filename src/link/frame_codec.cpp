// Request frames are assembled in Request with the running sum kept in step,
// so that closing a frame costs one byte and nothing allocates.

#include <algorithm>

#include "link/usbtbp.h"

namespace vestrel {

// Reply and BytesRead keep what the last exchange left. Both opening bytes go through PutByte, so
// they count in the sum.
void Usbtbp::StartFrame(std::uint8_t command, std::int32_t expectedReplyLength) {
  FrameBuffers.Sum = 0;
  FrameBuffers.RequestLength = 0;
  FrameBuffers.Overflow = false;
  FrameBuffers.ExpectedReplyLength = expectedReplyLength;
  PutByte(FrameStart);
  PutByte(command);
}

// A byte that does not fit leaves Sum and RequestLength alone and sets Overflow, which makes
// SendRequest refuse the frame.
void Usbtbp::PutByte(std::uint8_t byte) {
  auto& fb = FrameBuffers;
  if (fb.RequestLength < 0 || static_cast<std::uint32_t>(fb.RequestLength) >= FrameBufferSize) {
    fb.Overflow = true;
    return;
  }
  fb.Request[static_cast<std::size_t>(fb.RequestLength)] = byte;
  fb.Sum = static_cast<std::uint8_t>(fb.Sum + byte);
  ++fb.RequestLength;
}

// Low byte first: 0x1234 goes out as 0x34, 0x12.
void Usbtbp::PutWord(std::uint16_t value) {
  PutByte(static_cast<std::uint8_t>(value & 0xFF));
  PutByte(static_cast<std::uint8_t>(value >> 8));
}

void Usbtbp::PutBytes(std::span<const std::uint8_t> bytes) {
  auto& fb = FrameBuffers;
  // Tested before the room, so putting nothing into a full buffer is no overflow.
  if (bytes.empty()) return;
  if (fb.RequestLength < 0 || static_cast<std::uint32_t>(fb.RequestLength) >= FrameBufferSize) {
    fb.Overflow = true;
    return;
  }
  const auto at = static_cast<std::size_t>(fb.RequestLength);
  // What fits is still copied and summed, which keeps Sum true to Request even when the frame is
  // cut short.
  const auto fitting = bytes.first(std::min(bytes.size(), std::size_t{FrameBufferSize} - at));
  std::copy(fitting.begin(), fitting.end(), fb.Request.begin() + static_cast<std::ptrdiff_t>(at));
  fb.Sum = static_cast<std::uint8_t>(fb.Sum + FrameSum(fitting));
  fb.RequestLength += static_cast<std::int32_t>(fitting.size());
  if (fitting.size() < bytes.size()) fb.Overflow = true;
}

// The complement brings the frame's sum to 0xFF: for cmdGetVersion, 0x80 + 0x20 = 0xA0, so the
// check byte is 0x5F. Nothing may be put after it.
void Usbtbp::CloseFrame() {
  PutByte(static_cast<std::uint8_t>(~FrameBuffers.Sum));
}

std::uint8_t Usbtbp::FrameSum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (const std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

std::span<const std::uint8_t> Usbtbp::RequestFrame() const {
  const auto& fb = FrameBuffers;
  const auto length = std::clamp<std::int32_t>(fb.RequestLength, 0, static_cast<std::int32_t>(FrameBufferSize));
  return std::span<const std::uint8_t>(fb.Request).first(static_cast<std::size_t>(length));
}

// A view into Reply, not a copy: the next read changes it. It covers BytesRead bytes, which
// ExchangeOnce raises to head plus tail for a longer refusal.
std::span<const std::uint8_t> Usbtbp::ReceivedReply() const {
  const auto& fb = FrameBuffers;
  return std::span<const std::uint8_t>(fb.Reply).first(std::min<std::size_t>(fb.BytesRead, FrameBufferSize));
}

}  // namespace vestrel
