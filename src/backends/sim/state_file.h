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
#include <functional>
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

// Whole-file helpers.
Result<std::vector<ChipMemories>> ReadStateFile(const std::string& path);
// Writing goes through a temporary file of its own beside the target (a
// name made anew each time, created only where nothing has that name, so a
// link or file put there beforehand is never followed or reused), renamed
// over the target once it is whole and on the disk; a failed write removes
// it. `made`, when set, is told the temporary's name as soon as it exists,
// for a front end that removes it should the process be ended meanwhile.
Status WriteStateFile(const std::string& path, const std::vector<ChipMemories>& chips,
                      const std::function<void(const std::string&)>& made = {});

}  // namespace vestrel::sim
