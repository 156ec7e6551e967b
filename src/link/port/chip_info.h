#pragma once
// A chip as a backend lists it, and the key it is opened by.

#include <string>
#include <utility>

namespace vestrel {

struct ChipInfo {
  std::string Description;
  std::string Serial;
  // Where the chip sits on the USB bus, in the terms of the backend that
  // listed it: the bus and port chain on Linux ("1-4.2"), FTDI's location
  // id through the D2XX library ("0x142"), a made-up place per simulated
  // chip. Empty when the backend cannot tell.
  std::string Location;
};

// Which chip a port opens: the one with this serial number; else, when the
// serial number is empty, the one at this location; when both are empty,
// the first chip with the description asked for.
struct ChipKey {
  std::string Serial;
  std::string Location;

  [[nodiscard]] bool Empty() const { return Serial.empty() && Location.empty(); }
  bool operator==(const ChipKey&) const = default;
};

inline ChipKey SerialKey(std::string serial) {
  return ChipKey{std::move(serial), {}};
}
inline ChipKey LocationKey(std::string location) {
  return ChipKey{{}, std::move(location)};
}

// The key of a listed chip: its serial number, or its location when it has
// none.
inline ChipKey KeyOf(const ChipInfo& chip) {
  return chip.Serial.empty() ? LocationKey(chip.Location) : SerialKey(chip.Serial);
}

// The chip as people are told of it: its serial number, else "at LOCATION".
inline std::string ChipLabel(const ChipInfo& chip) {
  if (!chip.Serial.empty()) return chip.Serial;
  return chip.Location.empty() ? std::string() : "at " + chip.Location;
}

}  // namespace vestrel
