#pragma once
// The read and write time-outs each command form sets on the port before its
// exchange, in milliseconds. The long ones are the device's slow work: a
// whole-memory erase check or a whole image written takes up to 40 s, a
// whole image read up to 12 s.

#include <cstdint>

namespace vestrel {

struct CommandTimeouts {
  std::uint32_t ReadMs;
  std::uint32_t WriteMs;
};

namespace timeouts {
inline constexpr CommandTimeouts Version{1000, 32};  // GetVersion, Disconnect
inline constexpr CommandTimeouts EraseAll{1000, 100};
inline constexpr CommandTimeouts CheckAllErased{40000, 100};
inline constexpr CommandTimeouts WriteImage{40000, 40000};  // program or settings image
inline constexpr CommandTimeouts ReadImage{12000, 100};     // program or settings image
inline constexpr CommandTimeouts EraseSector{1000, 32};
inline constexpr CommandTimeouts CheckErased{1000, 32};  // one range, block loader
inline constexpr CommandTimeouts Block{1000, 100};       // block reads and writes
}  // namespace timeouts

}  // namespace vestrel
