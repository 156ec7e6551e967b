#pragma once
// Chips coming onto the bus and leaving it, as a production line plugs and
// unplugs units. A backend hands out a watch for chips of one description;
// its first events are the chips already attached, as arrivals.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/port/chip_info.h"

namespace vestrel {

enum class ChipEventKind { Arrived, Left };

struct ChipEvent {
  ChipEventKind Kind = ChipEventKind::Arrived;
  ChipInfo Chip;
};

class ChipWatch {
 public:
  virtual ~ChipWatch() = default;
  // The next event, waiting for it up to `waitMs` of the backend's time (the
  // virtual clock for simulated chips); nothing when none came by then or
  // Wake() was called. A chip is told apart from another by its key
  // (chip_info.h): its serial number, else its USB location.
  virtual std::optional<ChipEvent> Next(std::uint32_t waitMs) = 0;
  // Ends a Next() that waits now, from any thread.
  virtual void Wake() = 0;
  // The caller is working on chips (true) or waits for them only (false).
  // A watch on a virtual clock lets no time pass on the bus while its caller
  // is busy; a watch on real time does not care.
  virtual void SetBusy(bool /*busy*/) {}
  // The backend's time in ms, the same clock Next() waits on: real time
  // here, the bus's virtual clock for simulated chips. Only differences
  // between two readings mean anything.
  [[nodiscard]] virtual std::uint64_t NowMs();
};

// A watch for backends that cannot be told of changes: it lists the chips
// every `pollMs` and reports the difference to the previous list. `list`
// returns the chips present now; false when the bus could not be listed, in
// which case nothing is reported as gone.
class PollingChipWatch final : public ChipWatch {
 public:
  using Lister = std::function<bool(std::vector<ChipInfo>& chips)>;
  explicit PollingChipWatch(Lister list, std::uint32_t pollMs = DefaultPollMs);

  std::optional<ChipEvent> Next(std::uint32_t waitMs) override;
  void Wake() override;

  static constexpr std::uint32_t DefaultPollMs = 250;

 private:
  Lister list_;
  std::uint32_t pollMs_;
  std::vector<ChipInfo> present_;
  std::deque<ChipEvent> pending_;
  bool polled_ = false;
  std::chrono::steady_clock::time_point nextPoll_{};
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
};

// The events that turn the list `before` into `after`, chips told apart by
// their keys: departures first, then arrivals, each in list order.
std::vector<ChipEvent> ChipListChanges(const std::vector<ChipInfo>& before, const std::vector<ChipInfo>& after);

}  // namespace vestrel
