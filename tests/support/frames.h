#pragma once
// Frames of the loader's protocol byte for byte, for tests that need more
// than a literal. The check byte is worked out here, not by the code under
// test: the 8-bit sum of a whole frame, check byte included, is 0xFF, so the
// check byte is 0xFF minus the sum of the bytes before it, modulo 256.
// Example: the version request 80 20 has the check byte
// 0xFF - (0x80 + 0x20) = 0x5F.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "support/patterns.h"

namespace vestrel::testing {

// The sum of `bytes` modulo 256.
inline std::uint8_t ByteSum(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint8_t>(sum & 0xFF);
}

// Appends the check byte that makes the sum of `frame` 0xFF.
inline Bytes& CloseWithCheckByte(Bytes& frame) {
  frame.push_back(static_cast<std::uint8_t>(0xFF - ByteSum(frame)));
  return frame;
}

// Host to device: 0x80, the command code, each 16-bit argument low byte
// first, the data, the check byte.
inline Bytes RequestFrame(std::uint8_t command, std::initializer_list<std::uint16_t> args = {},
                          const Bytes& data = {}) {
  // Byte by byte: GCC 12 at -O3 takes an insert after the two-byte start for
  // a write past it (array-bounds false positive).
  Bytes frame;
  frame.reserve(2 + 2 * args.size() + data.size() + 1);
  frame.push_back(0x80);
  frame.push_back(command);
  for (std::uint16_t arg : args) {
    frame.push_back(static_cast<std::uint8_t>(arg & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(arg >> 8));
  }
  for (std::uint8_t b : data) frame.push_back(b);
  return CloseWithCheckByte(frame);
}

// Device to host: a lead byte the host does not interpret, the reply code
// (command | 0x40 acknowledges, 0x7F refuses), the data, the check byte.
inline Bytes ReplyFrame(std::uint8_t code, const Bytes& data = {}, std::uint8_t lead = 0x00) {
  Bytes frame;
  frame.reserve(data.size() + 3);
  frame.push_back(lead);
  frame.push_back(code);
  for (std::uint8_t b : data) frame.push_back(b);
  return CloseWithCheckByte(frame);
}

// A refusal carrying the device's result code and its detail bytes.
inline Bytes Refusal(std::uint8_t result, const Bytes& detail = {}, std::uint8_t lead = 0x00) {
  Bytes data{result};
  data.insert(data.end(), detail.begin(), detail.end());
  return ReplyFrame(0x7F, data, lead);
}

}  // namespace vestrel::testing
