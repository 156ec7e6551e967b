#pragma once
// Work handed to the window's thread from another one, run there in the
// order it was posted. The window's thread is woken by a message; a message
// Windows refuses (a full message queue) is asked for again, so that no
// piece of work is left waiting for one that never comes.

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vestrel::win32 {

class PostedWork final {
 public:
  // `wake` asks the window's thread to call RunQueued (PostMessageW); false
  // when Windows refused. Made on the window's thread.
  explicit PostedWork(std::function<bool()> wake);

  // From any thread. Returns once the window's thread will run `work`; on
  // the window's thread, should no message get through, runs what is
  // queued at once. Dropped once closed.
  void Post(std::function<void()> work);
  // On the window's thread: runs what is queued, oldest first. A piece may
  // run a modal loop of its own, in which the next ones run.
  void RunQueued();
  // Nothing runs any more: the window is gone.
  void Close();

 private:
  [[nodiscard]] bool Closed();

  std::function<bool()> wake_;
  std::thread::id windowThread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queued_;  // guarded by mutex_
  bool woken_ = false;                        // guarded by mutex_: a wake-up is on its way
  bool closed_ = false;                       // guarded by mutex_
};

}  // namespace vestrel::win32
