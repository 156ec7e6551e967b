/*
 * Serialises results, diagnostics, events and the progress line from several threads onto two
 * streams and an optional log. The methods that write take mutex_ and hand over to the Locked
 * helpers, which expect it held; the mutex is not recursive, so a helper must not call a locking
 * method. The progress line stands on standard error without a newline, so text results and
 * diagnostics wipe it, print, and have it redrawn. Both streams are written through WriteLocked
 * alone, where a first failure closes that stream to further text and stops the run.
 */
#include "cli/output/console.h"

#include <algorithm>

#include "cli/output/progress_line.h"
#include "cli/platform/platform.h"

namespace vestrel::cli {

namespace {
constexpr auto RedrawInterval = std::chrono::milliseconds(100);
}  // namespace

Console::Console(ConsoleConfig config, std::FILE* out, std::FILE* err) : config_(config), out_(out), err_(err) {
  slots_.resize(1);
}

bool Console::LogLocked(const JsonObject& json) {
  if (log_ == nullptr) return true;
  // After one failed append every later record is refused, even if the disk has recovered, so the
  // log has no gap in the middle.
  if (logFailed_) return false;
  const Status kept = log_->Append(json.Text());
  if (kept) return true;
  logFailed_ = true;
  WriteErrLocked("vestrel-cli: --log " + log_->Path() + ": cannot write (" + kept.Reason() +
                 "); the log ends before this record and takes no more");
  return false;
}

bool Console::Record(const JsonObject& json) {
  std::lock_guard lock(mutex_);
  return LogLocked(json);
}

bool Console::LogFailed() const {
  std::lock_guard lock(mutex_);
  return logFailed_;
}

void Console::Result(const std::string& text, const JsonObject& json) {
  std::lock_guard lock(mutex_);
  LogLocked(json);
  ClearLocked();
  WriteLocked(out_, (config_.Json ? json.Text() : text) + "\n");
  resultWritten_ = true;
  DrawLocked(true);
}

void Console::FinishRun(const std::string& command, int exitCode) {
  if (!config_.Json) return;
  std::lock_guard lock(mutex_);
  if (resultWritten_) return;
  JsonObject json;
  json.Add("event", "result").Add("command", command).Add("ok", exitCode == 0).Add("exit_code", exitCode);
  json.Add("error", lastError_);
  WriteLocked(out_, json.Text() + "\n");
  resultWritten_ = true;
}

void Console::Event(const JsonObject& json) {
  std::lock_guard lock(mutex_);
  const auto event = json.Value().find("event");
  const bool result = event != json.Value().end() && *event == "result";
  // Logged before the mode is tested, so a result event reaches the log in text mode as well.
  if (result) LogLocked(json);
  if (!config_.Json) return;
  WriteLocked(out_, json.Text() + "\n");
  if (result) resultWritten_ = true;
}

void Console::Error(const std::string& line) {
  std::lock_guard lock(mutex_);
  lastError_ = line;
  WriteErrLocked(line);
}

void Console::Info(const std::string& line) {
  if (config_.Quiet) return;
  std::lock_guard lock(mutex_);
  WriteErrLocked(line);
}

void Console::Trace(const std::string& line) {
  std::lock_guard lock(mutex_);
  WriteErrLocked(line);
}

void Console::WriteErrLocked(const std::string& line) {
  ClearLocked();
  WriteLocked(err_, line + "\n");
  DrawLocked(true);
}

void Console::OnOutputFailed(std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  stop_ = std::move(stop);
}

bool Console::OutputFailed() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void Console::WriteLocked(std::FILE* stream, const std::string& text) {
  // A reference, so setting it below marks the stream itself.
  bool& failed = stream == err_ ? errFailed_ : outFailed_;
  if (failed) return;
  if (WriteText(stream, text)) return;
  failed = true;
  // Said where it can still be read.
  if (stream != err_ && !errFailed_ &&
      !WriteText(err_,
                 "vestrel-cli: standard output could not be written (a pipe whose reader has gone?): "
                 "the run stops\n"))
    errFailed_ = true;
  // Runs with mutex_ held, so the callback must not call back into this Console. stopped_ keeps it
  // to one call even if the other stream fails later.
  if (!stopped_ && stop_) stop_();
  stopped_ = true;
}

void Console::SetSlots(std::size_t count) {
  std::lock_guard lock(mutex_);
  // A count of zero still gives one slot, so slot 0 stays valid for a single run.
  slots_.assign(count == 0 ? 1 : count, Slot{});
}

void Console::Progress(std::size_t slot, const std::string& step, long long position, long long maximum) {
  if (!config_.Progress) return;
  std::lock_guard lock(mutex_);
  if (slot >= slots_.size()) return;
  slots_[slot].Step = step;
  slots_[slot].Position = position;
  slots_[slot].Maximum = maximum;
  // The clock behind the ETA starts with the first report, not when the Console is built.
  if (!started_) {
    started_ = true;
    start_ = std::chrono::steady_clock::now();
  }
  DrawLocked(false);
}

void Console::EndProgress() {
  std::lock_guard lock(mutex_);
  ClearLocked();
  // Stops all drawing until the next Progress or OpenUnit, which also restarts the clock.
  started_ = false;
  slots_.assign(slots_.size(), Slot{});
}

std::size_t Console::OpenUnit(const std::string& label) {
  std::lock_guard lock(mutex_);
  // Slot 0 is the single run's; a unit takes the first free one after it.
  std::size_t slot = 1;
  while (slot < slots_.size() && !slots_[slot].Label.empty()) ++slot;
  if (slot == slots_.size()) slots_.emplace_back();
  // An empty label marks a free slot, so a nameless unit is given "?" to hold its place. Order
  // keeps counting and is not reused when the slot is.
  slots_[slot] = Slot{label.empty() ? std::string("?") : label, ++opened_, {}, 0, 0};
  if (!started_) {
    started_ = true;
    start_ = std::chrono::steady_clock::now();
  }
  DrawLocked(true);
  return slot;
}

void Console::CloseUnit(std::size_t slot) {
  std::lock_guard lock(mutex_);
  // Slot 0 belongs to the single run and is not a unit to close.
  if (slot == 0 || slot >= slots_.size()) return;
  slots_[slot] = Slot{};
  DrawLocked(true);
}

std::string Console::LiveTextLocked() const {
  std::vector<const Slot*> open;
  for (const Slot& s : slots_)
    if (!s.Label.empty()) open.push_back(&s);
  // Slot order is not opening order: once slot 1 is closed and taken again, its new unit is listed
  // after the older one in slot 2.
  std::sort(open.begin(), open.end(), [](const Slot* a, const Slot* b) { return a->Order < b->Order; });
  std::vector<UnitProgress> units;
  for (const Slot* s : open) units.push_back(UnitProgress{s->Label, s->Step, s->Position, s->Maximum});
  return units.empty() ? std::string() : FormatUnits(units, config_.Columns);
}

void Console::DrawLocked(bool force) {
  if (!config_.Progress || !started_) return;
  const auto now = std::chrono::steady_clock::now();
  // A redraw skipped here loses nothing: the figures are already in the slots and the next draw
  // shows them.
  if (!force && lineShown_ && now - lastDraw_ < RedrawInterval) return;
  std::string text;
  if (config_.Live) {
    text = LiveTextLocked();
    if (text.empty()) {  // no unit in flight: no line
      ClearLocked();
      return;
    }
  } else {
    ProgressState state;
    for (const Slot& s : slots_) {
      // Devices are added up: 50 of 100 and 100 of 300 show as 150 of 400. The first step found
      // names the line, unless several slots replace it with their number.
      state.Position += s.Position;
      state.Maximum += s.Maximum;
      if (state.Step.empty()) state.Step = s.Step;
    }
    if (slots_.size() > 1) state.Step = std::to_string(slots_.size()) + " devices";
    state.ElapsedSeconds = std::chrono::duration<double>(now - start_).count();
    text = FormatProgress(state);
  }
  // Redrawn over itself with a carriage return; blanks cover what a longer
  // line before it left (no escape sequences: every terminal and console
  // shows the same).
  const std::size_t columns = TextColumns(text);
  std::string line = "\r";
  line += text;
  // A 35-column text over a 40-column line gets 5 blanks. Columns are counted rather than bytes,
  // since one character may take several bytes.
  line.append(lineColumns_ > columns ? lineColumns_ - columns : 0, ' ');
  WriteLocked(err_, line);
  lineColumns_ = columns;
  lineShown_ = true;
  lastDraw_ = now;
}

void Console::ClearLocked() {
  if (!lineShown_) return;
  // For a 40-column line this is a return, 40 blanks and a return, which leaves the cursor at the
  // start of an empty line.
  std::string blank(lineColumns_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  WriteLocked(err_, blank);
  lineShown_ = false;
  lineColumns_ = 0;
}

}  // namespace vestrel::cli
