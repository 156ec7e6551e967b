#pragma once
// Building the loader's reply frames: byte 0, reply code, data, check byte.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vestrel::sim {

// Appends the check byte that makes the 8-bit sum of frame[from..] 0xFF.
void CloseReply(std::vector<std::uint8_t>& frame, std::size_t from);
// 8-bit sum of `count` bytes.
std::uint8_t SumOf(const std::uint8_t* bytes, std::size_t count);

// Every reply starts with `lead`, the byte the host does not interpret.
// Appends a 3-byte acknowledgement of `command`: lead, code | 0x40, check.
void AppendAck(std::vector<std::uint8_t>& out, std::uint8_t lead, std::uint8_t command);
// Appends the 4-byte refusal lead 7F code check.
void AppendRefusal(std::vector<std::uint8_t>& out, std::uint8_t lead, std::uint8_t code);
// Appends a refusal carrying detail bytes: lead 7F code details... check.
void AppendRefusal(std::vector<std::uint8_t>& out, std::uint8_t lead, std::uint8_t code,
                   const std::vector<std::uint8_t>& details);

// Little-endian 16-bit word at `offset` of a frame (the caller checks the bounds).
inline std::uint16_t WordAt(const std::vector<std::uint8_t>& frame, std::size_t offset) {
  return static_cast<std::uint16_t>(frame[offset] | (static_cast<unsigned>(frame[offset + 1]) << 8));
}

}  // namespace vestrel::sim
