/*
 * Builds upper-case hexadecimal text for addresses and byte runs from one digit table.
 */
#include "cli/output/hex.h"

namespace vestrel::cli {

namespace {
constexpr char Digits[] = "0123456789ABCDEF";
}  // namespace

std::string HexAddress(std::uint32_t value, int width) {
  std::string digits;
  // Runs at least once, so 0 yields a digit and pads to "0x0000"; 0x12345 at width 4 keeps all
  // five digits.
  do {
    digits.insert(digits.begin(), Digits[value & 0x0F]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return "0x" + digits;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) hex += ' ';
    hex += Digits[bytes[i] >> 4];
    hex += Digits[bytes[i] & 0x0F];
  }
  return hex;
}

}  // namespace vestrel::cli
