/*
 * Blocks the calling thread for at least the given milliseconds.
 */
#include "link/port/sleeper.h"

#include <chrono>
#include <thread>

namespace vestrel {

void SystemSleeper::SleepMs(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace vestrel
