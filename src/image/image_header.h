#pragma once
// The image file header and the device memory map.
//
// Header, 8 bytes, each field 16-bit little-endian:
//   offset 0  Version         loader version the image was made for
//   offset 2  TableLength     block loader: table section length; image loader: 65535 or 0
//   offset 4  ProgramLength   block loader: program section length; image loader: 55040 or 0
//   offset 6  SettingsLength  settings section length, 0 when absent

#include <cstddef>
#include <cstdint>

namespace vestrel {

struct TImageHeader {
  std::uint16_t Version = 0;
  std::uint16_t TableLength = 0;
  std::uint16_t ProgramLength = 0;
  std::uint16_t SettingsLength = 0;
  bool operator==(const TImageHeader&) const = default;
};

inline constexpr std::size_t HeaderSize = 8;

// Block loader memory map.
inline constexpr std::uint16_t TableBase = 0x1000;
inline constexpr std::uint16_t ProgramBase = 0x7400;
inline constexpr std::uint16_t EraseEnd = 0xFA00;
inline constexpr std::uint16_t SettingsWriteStart = 10;

// Sizes a read-back uses.
inline constexpr std::uint16_t TableRegionLength = ProgramBase - TableBase;   // 25600
inline constexpr std::uint16_t ProgramRegionLength = EraseEnd - ProgramBase;  // 34304
inline constexpr std::uint16_t ImageTableMarker = 65535;
inline constexpr std::uint16_t ImageProgramMarker = 55040;

// An image-loader file: the header, the whole program image, the settings.
// The sections are exactly what the image loader's whole-image commands carry.
inline constexpr std::size_t ProgramSectionLength = 120576;  // 0x1D700
inline constexpr std::size_t SettingsSectionLength = 2048;   // 0x800

// The largest image file; both procedures hold an image in a buffer this big.
inline constexpr std::size_t ImageBufferSize = HeaderSize + ProgramSectionLength + SettingsSectionLength;
static_assert(ImageBufferSize == 122632);
inline constexpr std::size_t VerifyBufferSize = 61960;  // 8 + 25600 + 34304 + 2048
static_assert(VerifyBufferSize == HeaderSize + TableRegionLength + ProgramRegionLength + SettingsSectionLength);

// Decodes the first 8 bytes (the caller guarantees they exist).
TImageHeader DecodeHeader(const std::uint8_t* bytes);
// Encodes into 8 bytes.
void EncodeHeader(const TImageHeader& header, std::uint8_t* bytes);

}  // namespace vestrel
