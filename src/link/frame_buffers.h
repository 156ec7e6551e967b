#pragma once
// The request and reply buffers of one device link.

#include <array>
#include <cstdint>

namespace vestrel {

inline constexpr std::uint32_t FrameBufferSize = 128000;
inline constexpr std::uint8_t FrameStart = 0x80;
inline constexpr std::uint8_t RefusalCode = 0x7F;

struct TFrameBuffers {
  std::array<std::uint8_t, FrameBufferSize> Request{};
  std::array<std::uint8_t, FrameBufferSize> Reply{};  // never cleared
  std::uint8_t Sum = 0;                               // 8-bit sum of the bytes put since StartFrame
  std::int32_t RequestLength = 0;
  std::int32_t ExpectedReplyLength = 0;
  std::uint32_t BytesWritten = 0;
  std::uint32_t BytesRead = 0;
  std::uint32_t RxQueue = 0;
  std::uint32_t TxQueue = 0;
  std::uint32_t EventStatus = 0;
  // Set when a PutByte found Request full; the frame is then never sent.
  bool Overflow = false;
};

}  // namespace vestrel
