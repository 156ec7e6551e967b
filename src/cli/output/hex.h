#pragma once
// Hexadecimal forms the command line prints: addresses ("0x7400") and byte
// runs ("0B 00 00 64").

#include <cstdint>
#include <span>
#include <string>

namespace vestrel::cli {

// "0x" and at least `width` upper-case digits.
std::string HexAddress(std::uint32_t value, int width = 4);

// Upper-case byte pairs separated by blanks.
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace vestrel::cli
