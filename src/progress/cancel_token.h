#pragma once
// A request from outside the run to stop it: the command line sets it on
// Ctrl+C or a termination request; the window never does. The procedures
// and the transfers they call poll it before every memory command, so the
// exchange in flight always finishes and no further command goes out.
// Stands alone, beside the progress bar, so that the transfers need nothing
// else of the core.

#include <atomic>
#include <cstdint>
#include <optional>

namespace vestrel {

class CancelToken {
 public:
  // Safe from any thread, and from a signal handler (a lock-free atomic).
  void Cancel() noexcept { cancelled_.store(true, std::memory_order_release); }
  bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> cancelled_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};

// One run's view of the token: asked before each memory command, it notes
// where the run stopped, for the report. A run without a token never stops.
class StopPoint {
 public:
  explicit StopPoint(const CancelToken* token) : token_(token) {}

  // Before a command for device address `next`: true when the run is to stop there.
  bool StopBefore(std::uint16_t next) {
    if (!stopped_ && token_ != nullptr && token_->Cancelled()) {
      stopped_ = true;
      address_ = next;
    }
    return stopped_;
  }
  // Before a command that names no address (whole images).
  bool StopBeforeWhole() {
    if (!stopped_ && token_ != nullptr && token_->Cancelled()) stopped_ = true;
    return stopped_;
  }

  bool Stopped() const { return stopped_; }
  // The first address the run did not send, where the command had one.
  std::optional<std::uint16_t> Address() const { return address_; }

 private:
  const CancelToken* token_;
  bool stopped_ = false;
  std::optional<std::uint16_t> address_;
};

}  // namespace vestrel
