/*
 * Adds up clock advances and sleeps off the whole debt once it reaches 1 ms: 600 µs twice sleeps
 * once, for 1200 µs.
 */
#include "backends/sim/pacer.h"

#include <chrono>
#include <thread>

namespace vestrel::sim {

namespace {
constexpr std::uint64_t MinSleepUs = 1000;
}  // namespace

std::function<void(std::uint64_t us)> MakeRealTimePacer() {
  return [owedUs = std::uint64_t{0}](std::uint64_t us) mutable {
    owedUs += us;
    if (owedUs < MinSleepUs) return;
    std::this_thread::sleep_for(std::chrono::microseconds(owedUs));
    owedUs = 0;
  };
}

}  // namespace vestrel::sim
