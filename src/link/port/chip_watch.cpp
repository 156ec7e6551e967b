/*
 * Turns repeated chip listings into arrival and departure events. Backend::WatchChips wraps
 * Enumerate in a lister for PollingChipWatch, whose Next() runs it on the caller's thread, queues
 * the differences from the last good list and hands them out one per call. A mutex guards the
 * queue, that list and the wake flag, and is released while listing.
 */
#include "link/port/chip_watch.h"

#include <algorithm>
#include <chrono>

#include "link/port/backend.h"

namespace vestrel {

namespace {
bool Holds(const std::vector<ChipInfo>& chips, const ChipKey& key) {
  return std::any_of(chips.begin(), chips.end(), [&](const ChipInfo& c) { return KeyOf(c) == key; });
}
}  // namespace

std::uint64_t ChipWatch::NowMs() {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

// With keys A, B before and B, C after, this gives Left A, then Arrived C.
std::vector<ChipEvent> ChipListChanges(const std::vector<ChipInfo>& before, const std::vector<ChipInfo>& after) {
  std::vector<ChipEvent> events;
  for (const ChipInfo& chip : before)
    if (!Holds(after, KeyOf(chip))) events.push_back(ChipEvent{ChipEventKind::Left, chip});
  for (const ChipInfo& chip : after)
    if (!Holds(before, KeyOf(chip))) events.push_back(ChipEvent{ChipEventKind::Arrived, chip});
  return events;
}

PollingChipWatch::PollingChipWatch(Lister list, std::uint32_t pollMs) : list_(std::move(list)), pollMs_(pollMs) {}

std::optional<ChipEvent> PollingChipWatch::Next(std::uint32_t waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!pending_.empty()) {
      ChipEvent event = std::move(pending_.front());
      pending_.pop_front();
      return event;
    }
    // Queued events go out first. A Wake() made while nobody waits stays set and ends the next
    // call that finds the queue empty.
    if (wake_) {
      wake_ = false;
      return std::nullopt;
    }
    if (!polled_ || std::chrono::steady_clock::now() >= nextPoll_) {
      lock.unlock();  // listing may take a while; Wake() stays possible
      std::vector<ChipInfo> listed;
      const bool ok = list_(listed);
      lock.lock();
      // Counted from the end of the listing, so a slow one is not followed by another at once.
      nextPoll_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(pollMs_);
      polled_ = true;
      // A failed listing leaves present_ alone, so the next good one is compared with the last
      // list that could be read.
      if (ok) {
        for (ChipEvent& event : ChipListChanges(present_, listed)) pending_.push_back(std::move(event));
        present_ = std::move(listed);
      }
      if (!pending_.empty()) continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    woken_.wait_until(lock, std::min(deadline, nextPoll_), [this] { return wake_; });
  }
}

void PollingChipWatch::Wake() {
  std::lock_guard lock(mutex_);
  wake_ = true;
  woken_.notify_all();
}

Result<std::unique_ptr<ChipWatch>> Backend::WatchChips(const std::string& description) {
  // The lister calls back into this backend, so the backend must outlive the watch.
  return std::unique_ptr<ChipWatch>(
      std::make_unique<PollingChipWatch>([this, description](std::vector<ChipInfo>& chips) {
        Result<std::vector<ChipInfo>> listed = Enumerate(description);
        if (!listed) return false;
        chips = std::move(listed).Value();
        return true;
      }));
}

}  // namespace vestrel
