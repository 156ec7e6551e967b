/*
 * Runs a command for each posted call on one worker thread. Post appends to the queue, Loop takes
 * calls from the front, and Report tells of those that did not end well. mutex_ guards queue_,
 * running_ and closing_, and the one condition changed_ wakes both Loop and Finish, which is why
 * it is signalled with notify_all.
 */
#include "cli/commands/watch_hooks.h"

#include <utility>

#include "cli/output/shown_text.h"

namespace vestrel::cli {

WatchHooks::WatchHooks(std::string command, Console& console, std::chrono::milliseconds limit)
    : command_(std::move(command)), console_(console), limit_(limit) {
  // With an empty command no thread exists, Post drops its calls and Finish returns at once.
  if (Enabled()) thread_ = std::thread([this] { Loop(); });
}

WatchHooks::~WatchHooks() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  // Loop leaves only when the queue is empty, so this join waits for the calls still queued as
  // well as the running one.
  if (thread_.joinable()) thread_.join();
}

void WatchHooks::Post(HookCall call) {
  if (!Enabled()) return;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(call));
  }
  changed_.notify_all();
}

void WatchHooks::Finish() {
  std::unique_lock lock(mutex_);
  // Both parts are needed: Loop removes a call before running it, so the queue is already empty
  // while the last hook is at work.
  changed_.wait(lock, [&] { return queue_.empty() && !running_; });
}

void WatchHooks::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, nothing left
    HookCall call = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    // Unlocked while the hook runs and is reported, so that Post never waits for a hook.
    lock.unlock();
    const HookEnd end = RunResultHook(command_, call.Variables, limit_);
    if (!end.Ok()) Report(call, end);
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

void WatchHooks::Report(const HookCall& call, const HookEnd& end) {
  std::string why;
  std::string kind;
  switch (end.How) {
    case HookEnd::Kind::Exited:
      kind = "exited";
      why = "exited with " + std::to_string(end.Code);
      break;
    case HookEnd::Kind::Signalled:
      kind = "signal";
      why = "ended by signal " + std::to_string(end.Code);
      break;
    case HookEnd::Kind::TimedOut:
      kind = "timed_out";
      // Whole seconds only: a limit of 1500 ms is shown as 1 s.
      why = "still running after " + std::to_string(limit_.count() / 1000) + " s: stopped";
      break;
    case HookEnd::Kind::NotStarted:
      kind = "not_started";
      why = "could not be started: " + end.Reason;
      break;
  }
  console_.Error("vestrel-cli: --on-result for unit " + std::to_string(call.Unit) + " (" + Shown(call.Label) + ") " +
                 why + "; the line goes on");
  JsonObject json;
  json.Add("event", "hook").Add("command", "upload").Add("unit", call.Unit).Add("socket", call.Socket);
  json.Add("serial", call.Serial).Add("end", kind).Add("reason", why);
  // The other two endings have no exit status or signal number to give.
  if (end.How == HookEnd::Kind::Exited || end.How == HookEnd::Kind::Signalled) json.Add("code", end.Code);
  // The record is the log's; with --json it is an event line too.
  static_cast<void>(console_.Record(json));
  console_.Event(json);
}

}  // namespace vestrel::cli
