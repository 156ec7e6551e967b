#pragma once
// The simulated device's virtual clock. Nothing sleeps: waiting advances the
// clock. A pacer, when set, is told of every advance so that a front end can
// run the simulation in real time (demonstrations).

#include <cstdint>
#include <functional>

namespace vestrel::sim {

class SimClock {
 public:
  std::uint64_t NowUs() const { return nowUs_; }
  void Advance(std::uint64_t us) {
    nowUs_ += us;
    if (pacer_) pacer_(us);
  }
  void SetPacer(std::function<void(std::uint64_t us)> pacer) { pacer_ = std::move(pacer); }

 private:
  std::uint64_t nowUs_ = 0;
  std::function<void(std::uint64_t)> pacer_;
};

}  // namespace vestrel::sim
