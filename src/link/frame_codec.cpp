// Request frames are assembled in Request with the running sum kept in step,
// so that closing a frame costs one byte and nothing allocates.

#include <algorithm>
#include <cstring>

#include "link/usbtbp.h"

namespace vestrel {

void Usbtbp::StartFrame(std::uint8_t command, std::int32_t expectedReplyLength) {
  FrameBuffers.Sum = 0;
  FrameBuffers.RequestLength = 0;
  FrameBuffers.Overflow = false;
  FrameBuffers.ExpectedReplyLength = expectedReplyLength;
  PutByte(FrameStart);
  PutByte(command);
}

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

void Usbtbp::PutWord(std::uint16_t value) {
  PutByte(static_cast<std::uint8_t>(value & 0xFF));
  PutByte(static_cast<std::uint8_t>(value >> 8));
}

void Usbtbp::PutBytes(const std::uint8_t* bytes, std::uint32_t count) {
  auto& fb = FrameBuffers;
  if (count == 0) return;
  if (fb.RequestLength < 0 || static_cast<std::uint32_t>(fb.RequestLength) >= FrameBufferSize) {
    fb.Overflow = true;
    return;
  }
  const auto at = static_cast<std::uint32_t>(fb.RequestLength);
  const std::uint32_t fits = std::min(count, FrameBufferSize - at);
  std::memcpy(fb.Request.data() + at, bytes, fits);
  fb.Sum = static_cast<std::uint8_t>(fb.Sum + FrameSum(bytes, fits));
  fb.RequestLength += static_cast<std::int32_t>(fits);
  if (fits < count) fb.Overflow = true;
}

void Usbtbp::CloseFrame() { PutByte(static_cast<std::uint8_t>(~FrameBuffers.Sum)); }

std::uint8_t Usbtbp::FrameSum(const std::uint8_t* bytes, std::uint32_t count) {
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return sum;
}

}  // namespace vestrel
