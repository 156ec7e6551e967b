/*
 * Answers the procedures' window calls with console output and preset choices, so nothing waits
 * for a user. A status or bar position is stored first; RepaintStatus, RepaintWindow and
 * SetProgressPosition then go through ReportProgress, which updates this window's console slot and
 * emits a JSON event when the percentage changes. Check boxes and the save dialog answer from the
 * choices handed to the constructor.
 */
#include "cli/output/cli_window.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cli/output/shown_text.h"
#include "files/file_system.h"

namespace vestrel::cli {

namespace {

// A confirmed dialog keeps the file's full path.
std::string FullPath(const std::string& name) {
  std::error_code ec;
  // When the path cannot be made absolute, the name is kept as it was given.
  const std::filesystem::path full = std::filesystem::absolute(files::PathFromUtf8(name), ec);
  return ec ? name : files::Utf8FromPath(full);
}

}  // namespace

CliWindow::CliWindow(Console& console, std::size_t slot, std::string serial, WindowChoices choices)
    : console_(console), slot_(slot), serial_(std::move(serial)), choices_(std::move(choices)) {}

JsonObject CliWindow::EventBase(const char* kind) const {
  JsonObject o;
  o.Add("event", kind);
  if (!serial_.empty()) o.Add("serial", serial_);
  return o;
}

void CliWindow::RepaintStatus() {
  console_.Event(EventBase("status").Add("text", status_));
  ReportProgress();
}

void CliWindow::RepaintWindow() {
  ReportProgress();
}

void CliWindow::SetProgressPosition(int value) {
  position_ = value;
  ReportProgress();
}

void CliWindow::ReportProgress() {
  if (!maxSet_) return;  // the procedure has not sized the bar yet
  const long long maximum = choices_.ExpectedBytes > 0 ? choices_.ExpectedBytes : max_;
  // The position is cut to the maximum in use: 300 with ExpectedBytes 200 is reported as 200 of
  // 200, 100 %.
  const long long position = std::min<long long>(position_, maximum);
  console_.Progress(slot_, status_, position, maximum);
  const int percent = maximum > 0 ? static_cast<int>(position * 100 / maximum) : 0;
  // The console already has the new position; only the event is held back. 1000 and 1005 of 100000
  // are both 1 % and give one event, while the initial -1 lets the first report through even at 0
  // %.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  console_.Event(EventBase("progress")
                     .Add("position", static_cast<std::int64_t>(position))
                     .Add("max", static_cast<std::int64_t>(maximum))
                     .Add("percent", percent));
}

void CliWindow::ShowMessage(const std::string& text) {
  messages_.push_back(text);
  console_.Event(EventBase("message").Add("text", text));
  // With --json the event above already carries the text.
  if (!console_.Json()) console_.Error(serial_.empty() ? text : Shown(serial_) + ": " + text);
}

bool CliWindow::IsChecked(CheckBox box) {
  switch (box) {
    case CheckBox::UploadProgram:
      return choices_.UploadProgram;
    case CheckBox::UploadSettings:
      return choices_.UploadSettings;
    case CheckBox::ReadProgram:
      return choices_.ReadProgram;
    case CheckBox::ReadSettings:
      return choices_.ReadSettings;
  }
  return false;
}

void CliWindow::ExecuteOpenDialog(const std::string& /*initialDir*/, const std::function<void()>& /*accepted*/) {
  // Cancelled: the name stays as it was.
}

bool CliWindow::ExecuteSaveDialog(const std::string& /*initialDir*/) {
  // Set before the cancel test, so a cancelled dialog counts as shown too.
  saveShown_ = true;
  if (choices_.SaveFile.empty()) return false;
  saveName_ = FullPath(choices_.SaveFile);
  return true;
}

}  // namespace vestrel::cli
