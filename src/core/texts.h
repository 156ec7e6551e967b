#pragma once
// Composing status texts: fixed texts followed directly by decimal numbers,
// every blank coming from the fixed texts.

#include <cstdint>
#include <string>

#include "link/result_code.h"

namespace vestrel {

// A result code as a signed 8-bit number (200 reads -56).
std::string CodeText(ResultCode rc);
// A device address as an unsigned 16-bit number.
std::string AddressText(std::uint16_t address);
// Loader version v as "v/10.v%10" (12 reads 1.2).
std::string VersionText(std::uint8_t version);

}  // namespace vestrel
