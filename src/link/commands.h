#pragma once
// Loader command codes and the fixed values of the connection.

#include <cstdint>

namespace vestrel {

inline constexpr std::uint8_t cmdGetVersion = 0x20;
inline constexpr std::uint8_t cmdDisconnect = 0x22;
inline constexpr std::uint8_t cmdEraseAll = 0x24;
inline constexpr std::uint8_t cmdCheckErased = 0x26;
inline constexpr std::uint8_t cmdWriteProgram = 0x28;
inline constexpr std::uint8_t cmdReadProgram = 0x2A;
inline constexpr std::uint8_t cmdEraseSector = 0x2E;
inline constexpr std::uint8_t cmdReadSettings = 0x32;
inline constexpr std::uint8_t cmdWriteSettings = 0x34;

// The acknowledgement code of a command.
constexpr std::uint8_t AckCode(std::uint8_t command) {
  return static_cast<std::uint8_t>(command | 0x40);
}

inline constexpr const char* DeviceDescription = "USB TBP-572";
inline constexpr std::uint8_t LatencyTimerMs = 16;
inline constexpr int VersionAttempts = 10;
inline constexpr std::uint32_t StartupPauseMs = 5;
inline constexpr std::uint32_t PurgeBoth = 3;  // FT_PURGE_RX | FT_PURGE_TX

// The last loader version that is driven block by block; above it, whole images.
inline constexpr unsigned LastBlockLoaderVersion = 11;
constexpr bool IsImageLoader(unsigned version) {
  return version > LastBlockLoaderVersion;
}

// Whole-image sizes carried by the image loader's commands.
inline constexpr std::uint32_t ProgramImageLength = 120576;  // 0x1D700
inline constexpr std::uint32_t SettingsImageLength = 2048;   // 0x800

}  // namespace vestrel
