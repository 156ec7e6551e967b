#include "win32/posted_work.h"

#include <chrono>
#include <utility>

namespace vestrel::win32 {

PostedWork::PostedWork(std::function<bool()> wake)
    : wake_(std::move(wake)), windowThread_(std::this_thread::get_id()) {}

void PostedWork::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queued_.push_back(std::move(work));
    if (woken_) return;  // the wake-up on its way runs this one too
    woken_ = true;
  }
  const bool onWindowThread = std::this_thread::get_id() == windowThread_;
  while (!wake_()) {
    if (onWindowThread) {
      // Nothing else would run it: the queue is this thread's own.
      RunQueued();
      return;
    }
    // The window's thread empties its message queue; ask again shortly.
    if (Closed()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void PostedWork::RunQueued() {
  {
    std::lock_guard lock(mutex_);
    woken_ = false;  // work posted from now on asks for a wake-up of its own
  }
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || queued_.empty()) return;
      work = std::move(queued_.front());
      queued_.pop_front();
    }
    work();
  }
}

void PostedWork::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queued_.clear();
}

bool PostedWork::Closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace vestrel::win32
