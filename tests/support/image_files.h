#pragma once
// Image files byte for byte: the 8-byte header, then the sections back to
// back. The header is written here with its own shifts, not by the code
// under test.

#include <cstdint>
#include <vector>

#include "support/patterns.h"

namespace vestrel::testing {

// The four header fields in file order, each stored low byte first.
struct FileHeader {
  std::uint16_t Version = 0;
  std::uint16_t Tables = 0;
  std::uint16_t Program = 0;
  std::uint16_t Settings = 0;
};

inline Bytes ImageFile(const FileHeader& header, const std::vector<Bytes>& sections = {}) {
  Bytes file;
  for (std::uint16_t field : {header.Version, header.Tables, header.Program, header.Settings}) {
    file.push_back(static_cast<std::uint8_t>(field & 0xFF));
    file.push_back(static_cast<std::uint8_t>(field >> 8));
  }
  for (const Bytes& section : sections) file.insert(file.end(), section.begin(), section.end());
  return file;
}

// The full file of each loader generation, as a read-back of both parts
// writes it: block loader 25600 bytes of tables, 34304 of program and 2048 of
// settings; image loader the 120576-byte program image and 2048 of settings.
inline constexpr FileHeader FullBlockHeader{11, 25600, 34304, 2048};
inline constexpr FileHeader FullImageHeader{12, 65535, 55040, 2048};

inline Bytes FullBlockFile(const Bytes& tables, const Bytes& program, const Bytes& settings) {
  return ImageFile(FullBlockHeader, {tables, program, settings});
}
inline Bytes FullImageFile(const Bytes& image, const Bytes& settings) {
  return ImageFile(FullImageHeader, {image, settings});
}
// The same with patterned sections: seeds `seed`, `seed` + 1, `seed` + 2 in
// section order.
inline Bytes FullBlockFile(unsigned seed = 1) {
  return FullBlockFile(Pattern(25600, seed), Pattern(34304, seed + 1), Pattern(2048, seed + 2));
}
inline Bytes FullImageFile(unsigned seed = 4) {
  return FullImageFile(Pattern(120576, seed), Pattern(2048, seed + 1));
}

}  // namespace vestrel::testing
