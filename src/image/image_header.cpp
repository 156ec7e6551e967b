/*
 * Converts the four header fields to and from little-endian bytes one byte at a time, so that
 * neither the host's byte order nor the buffer's alignment matters. Bytes 34 12 (hex) decode to
 * 0x1234.
 */
#include "image/image_header.h"

namespace vestrel {

namespace {
std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (static_cast<unsigned>(p[1]) << 8));
}
void PutLe16(std::uint16_t v, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

TImageHeader DecodeHeader(const std::uint8_t* bytes) {
  return TImageHeader{Le16(bytes), Le16(bytes + 2), Le16(bytes + 4), Le16(bytes + 6)};
}

void EncodeHeader(const TImageHeader& header, std::uint8_t* bytes) {
  PutLe16(header.Version, bytes);
  PutLe16(header.TableLength, bytes + 2);
  PutLe16(header.ProgramLength, bytes + 4);
  PutLe16(header.SettingsLength, bytes + 6);
}

}  // namespace vestrel
