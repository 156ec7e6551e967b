/*
 * Writes results, messages and a live progress line from several threads without mixing them. One
 * mutex covers the streams, the slots and the drawing state, and the methods ending in Locked
 * expect the caller to hold it. Results and standard-error lines first erase the progress line,
 * then write, then draw it again.
 */
#include "cli/console.h"

#include "cli/progress_line.h"

namespace vestrel::cli {

namespace {
constexpr auto RedrawInterval = std::chrono::milliseconds(100);
}

Console::Console(ConsoleConfig config, std::FILE* out, std::FILE* err) : config_(config), out_(out), err_(err) {
  // One slot from the start, so slot 0 can report before SetSlots is called.
  slots_.resize(1);
}

void Console::LogLocked(const JsonObject& json) {
  if (log_ == nullptr) return;
  const std::string line = json.Text() + "\n";
  std::fputs(line.c_str(), log_);
  std::fflush(log_);
}

void Console::Result(const std::string& text, const JsonObject& json) {
  std::lock_guard lock(mutex_);
  LogLocked(json);
  ClearLocked();
  const std::string line = (config_.json ? json.Text() : text) + "\n";
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  DrawLocked(true);
}

void Console::Event(const JsonObject& json) {
  std::lock_guard lock(mutex_);
  const auto event = json.Value().find("event");
  // Logged before the JSON setting is looked at, so a result event reaches the log even when
  // nothing is printed.
  if (event != json.Value().end() && *event == "result") LogLocked(json);
  if (!config_.json) return;
  const std::string line = json.Text() + "\n";
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}

void Console::Error(const std::string& line) {
  std::lock_guard lock(mutex_);
  WriteErrLocked(line);
}

void Console::Info(const std::string& line) {
  if (config_.quiet) return;
  std::lock_guard lock(mutex_);
  WriteErrLocked(line);
}

void Console::Trace(const std::string& line) {
  std::lock_guard lock(mutex_);
  WriteErrLocked(line);
}

void Console::WriteErrLocked(const std::string& line) {
  ClearLocked();
  std::fputs((line + "\n").c_str(), err_);
  std::fflush(err_);
  DrawLocked(true);
}

void Console::SetSlots(std::size_t count) {
  std::lock_guard lock(mutex_);
  // Never leaves the list empty, and clears whatever the old slots had reported.
  slots_.assign(count == 0 ? 1 : count, Slot{});
}

void Console::Progress(std::size_t slot, const std::string& step, long long position, long long maximum) {
  if (!config_.progress) return;
  std::lock_guard lock(mutex_);
  // A report for a slot that does not exist is dropped.
  if (slot >= slots_.size()) return;
  slots_[slot] = Slot{step, position, maximum};
  // Elapsed time counts from the first report, not from SetSlots.
  if (!started_) {
    started_ = true;
    start_ = std::chrono::steady_clock::now();
  }
  DrawLocked(false);
}

void Console::EndProgress() {
  std::lock_guard lock(mutex_);
  ClearLocked();
  started_ = false;
  // Keeps the number of slots but forgets their values. With started_ false, DrawLocked draws
  // nothing until the next Progress.
  slots_.assign(slots_.size(), Slot{});
}

void Console::DrawLocked(bool force) {
  if (!config_.progress || !started_) return;
  const auto now = std::chrono::steady_clock::now();
  // A report 40 ms after the last draw is not drawn, but its values stay in the slot for the next
  // one. Forced draws skip the limit because the line has just been erased.
  if (!force && lineShown_ && now - lastDraw_ < RedrawInterval) return;
  ProgressState state;
  for (const Slot& s : slots_) {
    // Slots at 30 of 100 and 50 of 100 are drawn as one line at 80 of 200.
    state.position += s.position;
    state.maximum += s.maximum;
    if (state.step.empty()) state.step = s.step;
  }
  if (slots_.size() > 1) state.step = std::to_string(slots_.size()) + " devices";
  state.elapsedSeconds = std::chrono::duration<double>(now - start_).count();
  const std::string text = FormatProgress(state);
  // Returns to the first column and erases the row, so a shorter text leaves no remains of a
  // longer one.
  std::fputs(("\r\033[K" + text).c_str(), err_);
  std::fflush(err_);
  lineShown_ = true;
  lastDraw_ = now;
}

void Console::ClearLocked() {
  if (!lineShown_) return;
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
  lineShown_ = false;
}

}  // namespace vestrel::cli
