#pragma once
// The production line's figures for a shift.

#include <cstddef>
#include <optional>

namespace vestrel::cli {

// Boards done per hour over a shift of `seconds` (from the first unit taken
// to the last one ended); none for a shift shorter than a minute, whose rate
// says nothing of the next hour.
inline std::optional<double> BoardsPerHour(std::size_t boardsDone, double seconds) {
  if (seconds < 60) return std::nullopt;
  return static_cast<double>(boardsDone) * 3600.0 / seconds;
}

}  // namespace vestrel::cli
