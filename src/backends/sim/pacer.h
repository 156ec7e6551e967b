#pragma once
// Runs a virtual clock in real time: every advance of the clock is owed as
// real sleep, paid in chunks of at least 1 ms so that short advances (a USB
// packet is 53 µs) do not each cost a scheduler round trip.

#include <cstdint>
#include <functional>

namespace vestrel::sim {

std::function<void(std::uint64_t us)> MakeRealTimePacer();

}  // namespace vestrel::sim
