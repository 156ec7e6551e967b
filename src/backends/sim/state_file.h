#pragma once
// The simulated devices' memories between runs.
//
// Binary, every number little-endian:
//   offset 0   8 bytes   magic "VSTRLSIM"
//          8   u32       format version, 1
//         12   u32       chip count, at most MaxStateChips
//   then per chip:
//              u8        serial length n, 1..MaxSerialLength
//              n bytes   serial number (e.g. SIM00001)
//              u8        loader kind: 0 block, 1 image
//              u32       program memory length: 65536 (block) or 120576 (image)
//              bytes     program memory
//              u32       settings memory length: 2048
//              bytes     settings memory
//   last       u32       FNV-1a hash of every byte before it
// A file that is too large, truncated, has trailing bytes, a wrong magic,
// version, length or hash is refused as a whole; nothing of it is used.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backends/sim/loader_model.h"
#include "result/result.h"

namespace vestrel::sim {

inline constexpr std::uint32_t StateFormatVersion = 1;
inline constexpr std::size_t MaxStateChips = 64;
inline constexpr std::size_t MaxSerialLength = 64;

struct ChipMemories {
  std::string Serial;
  LoaderKind Kind = LoaderKind::Block;
  std::vector<std::uint8_t> Program;
  std::vector<std::uint8_t> Settings;
};

std::vector<std::uint8_t> EncodeState(const std::vector<ChipMemories>& chips);
// The chips' memories, or why the bytes are not a state this build can read.
Result<std::vector<ChipMemories>> DecodeState(const std::uint8_t* data, std::size_t size);

// Whole-file helpers. Writing goes through a temporary file renamed over the target.
Result<std::vector<ChipMemories>> ReadStateFile(const std::string& path);
Status WriteStateFile(const std::string& path, const std::vector<ChipMemories>& chips);
// The file WriteStateFile writes first and then moves into place.
inline std::string StateFileTemporary(const std::string& path) {
  return path + ".tmp";
}

}  // namespace vestrel::sim
