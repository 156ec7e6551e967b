#pragma once
// What the FTDI chip says and understands on the wire, as far as the port
// needs it: its vendor id, the vendor control requests, and the two status
// bytes that open every bulk IN packet.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vestrel::ftdi {

inline constexpr std::uint16_t VendorId = 0x0403;

// Vendor control requests (bmRequestType 0x40 out, 0xC0 in).
inline constexpr std::uint8_t RequestOut = 0x40;
inline constexpr std::uint8_t RequestIn = 0xC0;
inline constexpr std::uint8_t Reset = 0x00;  // wValue: one of the three below
inline constexpr std::uint16_t ResetChip = 0;
inline constexpr std::uint16_t FlushToDevice = 1;  // the chip's buffer of bytes the host wrote
inline constexpr std::uint16_t FlushToHost = 2;    // the chip's buffer of bytes for the host
// wValue: the character in the low byte, 1 in the high byte to enable it.
inline constexpr std::uint8_t SetEventChar = 0x06;
inline constexpr std::uint8_t SetErrorChar = 0x07;
inline constexpr std::uint16_t CharValue(std::uint8_t character, bool enable) {
  return static_cast<std::uint16_t>(character | (enable ? 0x100U : 0U));
}
inline constexpr std::uint8_t SetLatencyTimer = 0x09;  // wValue: milliseconds, 1..255
inline constexpr std::uint8_t GetLatencyTimer = 0x0A;  // one byte back

// Every bulk IN packet starts with the modem and line status bytes.
inline constexpr std::size_t StatusBytes = 2;

// Appends the data bytes of `length` received bytes (back-to-back packets of
// `packetSize`, the last one possibly short) to `out`, leaving out each
// packet's status bytes.
inline void AppendPacketData(const std::uint8_t* received, std::size_t length, std::size_t packetSize,
                             std::vector<std::uint8_t>& out) {
  if (packetSize <= StatusBytes) return;
  for (std::size_t at = 0; at < length; at += packetSize) {
    const std::size_t packet = length - at < packetSize ? length - at : packetSize;
    if (packet > StatusBytes) out.insert(out.end(), received + at + StatusBytes, received + at + packet);
  }
}

}  // namespace vestrel::ftdi
