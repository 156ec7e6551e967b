#pragma once
// The millisecond pause of the connection sequence, injected so that the
// simulated chip can advance its virtual clock instead of sleeping.

#include <cstdint>

namespace vestrel {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// Sleeps for real on the calling thread.
class SystemSleeper final : public Sleeper {
 public:
  void SleepMs(std::uint32_t ms) override;
};

}  // namespace vestrel
