#pragma once
// upload --watch --on-result COMMAND: the operator's command after each
// unit, on a thread of its own so that the line never waits for it (a
// Ctrl+C is still answered at once, the next unit is still taken). Hooks
// run one at a time, in the order the units were reported, each stopped
// after a time limit. A hook that fails is told on standard error and in a
// "hook" record; it never changes a unit's result or the run's exit code.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "cli/output/console.h"
#include "cli/platform/result_hook.h"

namespace vestrel::cli {

struct HookCall {
  std::size_t Unit = 0;
  std::string Label;  // "TBP00041 at 1-4.2", as the unit's lines name it
  std::string Socket;
  std::string Serial;
  HookEnvironment Variables;
};

class WatchHooks {
 public:
  // No hook at all when `command` is empty.
  WatchHooks(std::string command, Console& console, std::chrono::milliseconds limit);
  ~WatchHooks();
  WatchHooks(const WatchHooks&) = delete;
  WatchHooks& operator=(const WatchHooks&) = delete;

  bool Enabled() const { return !command_.empty(); }
  // Runs the hook for a unit once those before it have run.
  void Post(HookCall call);
  // Waits until every hook posted has run.
  void Finish();

 private:
  void Loop();
  void Report(const HookCall& call, const HookEnd& end);

  std::string command_;
  Console& console_;
  std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<HookCall> queue_;
  bool running_ = false;  // a hook taken from the queue is running
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace vestrel::cli
