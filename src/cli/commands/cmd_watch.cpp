// vestrel-cli upload FILE --watch: the production line. The file is read
// and checked once, and every unit gets those bytes (a file replaced on the
// disk meanwhile changes nothing; the hash in the log is of what was read).
// Then every chip described "USB TBP-572" is uploaded to and verified as it
// is plugged in, several at once, and taken again only after it was
// unplugged. One result line per unit as it ends (also in the --log file),
// and a summary at the end.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "cli/commands/command_support.h"
#include "cli/commands/commands.h"
#include "cli/commands/device_run.h"
#include "cli/commands/exit_codes.h"
#include "cli/commands/shift_figures.h"
#include "cli/commands/upload_job.h"
#include "cli/commands/watch_hooks.h"
#include "cli/output/shown_text.h"
#include "cli/platform/interrupt.h"
#include "cli/platform/platform.h"
#include "cli/platform/standard_streams.h"
#include "core/texts.h"
#include "files/file_system.h"
#include "line/production_line.h"
#include "link/commands.h"
#include "version.h"

namespace vestrel::cli {

namespace {

using SystemClock = std::chrono::system_clock;

// "2026-12-16T14:30:01.123Z".
std::string UtcText(SystemClock::time_point t) {
  using namespace std::chrono;
  const auto ms = time_point_cast<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss time{ms - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// "TBP00041 at 1-4.2": the serial number and the socket; "at 1-4.2" for a
// chip without a serial number.
std::string UnitLabel(const ChipInfo& chip) {
  if (chip.Serial.empty() || chip.Location.empty()) return ChipLabel(chip);
  return chip.Serial + " at " + chip.Location;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

struct UnitRecord {
  DeviceResult Result;
  SystemClock::time_point Started;
  SystemClock::time_point Ended;
  double Seconds = 0;
};

// One board over all the units it was taken as (a failure re-plugged, a
// bounce): the summary counts boards, each by its last result.
struct Board {
  ChipInfo Chip;
  std::size_t Units = 0;
  bool FirstOk = false;
  bool Ok = false;
  int ExitCode = ExitOk;
};

class UploadLine final : public LineWorker {
 public:
  UploadLine(CommandBackend& backend, const GlobalOptions& options, Console& console, const DeviceJob& job,
             std::string sha256, std::size_t count)
      : backend_(backend), options_(options), console_(console), job_(job), sha256_(std::move(sha256)), count_(count) {}

  // --on-result: each unit's hook goes to `hooks`, which gets `file` (the
  // image file as the start record names it) too.
  void SetHooks(WatchHooks& hooks, std::string file) {
    hooks_ = &hooks;
    file_ = std::move(file);
  }

  void Taken(std::size_t unit, const ChipInfo& chip) override {
    const auto now = SystemClock::now();
    if (unit == 1) firstTaken_ = now;
    taken_ = unit;
    console_.Info(UnitLabel(chip) + ": taken");
    JsonObject json;
    json.Add("event", "taken").Add("command", "upload").Add("unit", unit).Add("socket", chip.Location);
    json.Add("serial", chip.Serial).Add("time", UtcText(now));
    Emit(json);
  }

  bool Work(std::size_t unit, const ChipInfo& chip) override {
    UnitRecord record;
    record.Started = SystemClock::now();
    const auto start = std::chrono::steady_clock::now();
    // Shown in the live view while it runs.
    const std::size_t slot = console_.OpenUnit(UnitLabel(chip));
    record.Result = RunOnOneDevice(backend_, options_, console_, "upload", TargetFor(chip), job_, slot);
    console_.CloseUnit(slot);
    record.Ended = SystemClock::now();
    record.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = record.Result.ExitCode == ExitOk;
    std::lock_guard lock(mutex_);
    records_[unit] = std::move(record);
    return ok;
  }

  void Report(std::size_t unit, const ChipInfo& chip, bool ok, bool unplugged) override {
    UnitRecord record;
    {
      std::lock_guard lock(mutex_);
      record = std::move(records_[unit]);
      records_.erase(unit);
    }
    JsonObject json = record.Result.Json;
    json.Add("unit", unit).Add("socket", chip.Location).Add("file_sha256", sha256_);
    json.Add("started", UtcText(record.Started));
    json.Add("ended", UtcText(record.Ended)).Add("seconds", record.Seconds).Add("unplugged", unplugged);
    // The word first: what an operator looks for on a full screen.
    std::string text = std::string(ok ? "PASS " : "FAIL ") + Shown(UnitLabel(chip)) + ": " + record.Result.Text;
    if (unplugged) text += " (unplugged)";
    text += ", " + SecondsText(record.Seconds);
    console_.Result(text, json);
    PostHook(unit, chip, ok, unplugged, record.Result);
    lastEnded_ = record.Ended;
    if (ok) seconds_.push_back(record.Seconds);

    const ChipKey key = KeyOf(chip);
    auto board = std::find_if(boards_.begin(), boards_.end(), [&](const Board& b) { return KeyOf(b.Chip) == key; });
    if (board == boards_.end()) board = boards_.insert(boards_.end(), Board{chip});
    if (++board->Units == 1) board->FirstOk = ok;
    board->Ok = ok;
    board->ExitCode = ok ? ExitOk : std::max(record.Result.ExitCode, static_cast<int>(ExitDevice));
    CheckLog();
  }

  void Declined(const ChipInfo& chip) override {
    const bool counted = count_ != 0 && taken_ >= count_;
    const std::string why = counted ? "count" : !takesMore_ ? "log" : "stopping";
    console_.Info(UnitLabel(chip) + ": not taken, " +
                  (counted       ? "--count " + std::to_string(count_) + " reached"
                   : !takesMore_ ? std::string("the log cannot be written")
                                 : std::string("the watch is ending")));
    JsonObject json;
    json.Add("event", "not_taken").Add("command", "upload").Add("socket", chip.Location).Add("serial", chip.Serial);
    json.Add("reason", why).Add("time", UtcText(SystemClock::now()));
    Emit(json);
  }

  bool TakesMore() override { return takesMore_; }

  // The first Ctrl+C is answered at once: a silent bench invites a second
  // one, which leaves boards half-written.
  void Stopping(std::size_t inProgress) override {
    const bool terminate = options_.Interruption != nullptr && options_.Interruption->ExitCode() == 143;
    const std::string what = terminate ? "termination request" : "Ctrl+C";
    if (inProgress == 0) {
      console_.Error(what + ": no more units are taken; the watch ends now");
      return;
    }
    console_.Error(what + ": no more units are taken; the watch ends once the " + std::to_string(inProgress) +
                   (inProgress == 1 ? " unit" : " units") + " in progress " + (inProgress == 1 ? "is" : "are") +
                   " done. A second " + what + " stops " + (inProgress == 1 ? "it" : "them") + " now and leaves " +
                   (inProgress == 1 ? "its board" : "their boards") + " half-written.");
  }

  // The record that opens the run: what every unit gets, and how.
  void Start(const JsonObject& json) {
    Emit(json);
    CheckLog();
  }
  // The boards, each by its last unit, in the order first taken.
  const std::vector<Board>& Boards() const { return boards_; }
  // The largest exit code of the boards' last units, and 3 once the log failed.
  int ExitCode() const {
    int code = logLost_ ? static_cast<int>(ExitFile) : ExitOk;
    for (const Board& b : boards_) code = std::max(code, b.ExitCode);
    return code;
  }
  const std::vector<double>& PassedSeconds() const { return seconds_; }
  // From the first unit taken to the last one ended; 0 before any ended.
  double ShiftSeconds() const {
    if (boards_.empty()) return 0;
    return std::chrono::duration<double>(lastEnded_ - firstTaken_).count();
  }
  void Emit(const JsonObject& json) {
    console_.Record(json);
    console_.Event(json);
  }

 private:
  // What the unit came to, for the operator's command: values only in its
  // environment, never in the command's text.
  void PostHook(std::size_t unit, const ChipInfo& chip, bool ok, bool unplugged, const DeviceResult& result) {
    if (hooks_ == nullptr || !hooks_->Enabled()) return;
    const Json& members = result.Json.Value();
    const auto outcome = members.find("outcome");
    HookCall call;
    call.Unit = unit;
    call.Label = UnitLabel(chip);
    call.Socket = chip.Location;
    call.Serial = chip.Serial;
    call.Variables = {
        {"VESTREL_UNIT", std::to_string(unit)},
        {"VESTREL_SOCKET", chip.Location},
        {"VESTREL_SERIAL", chip.Serial},
        {"VESTREL_RESULT", ok ? "PASS" : "FAIL"},
        {"VESTREL_OUTCOME", outcome != members.end() && outcome->is_string() ? outcome->get<std::string>() : ""},
        {"VESTREL_EXIT_CODE", std::to_string(result.ExitCode)},
        {"VESTREL_UNPLUGGED", unplugged ? "1" : "0"},
        {"VESTREL_TEXT", result.Text},
        {"VESTREL_FILE", file_},
        {"VESTREL_FILE_SHA256", sha256_},
    };
    hooks_->Post(std::move(call));
  }

  // A record the log lost: no further unit is made (docs/cli.md).
  void CheckLog() {
    if (!console_.LogFailed() || logLost_) return;
    logLost_ = true;
    takesMore_ = false;
    console_.Error(
        "vestrel-cli: the log lost a record: no more units are taken; the watch ends once the units in "
        "progress are done");
  }

  CommandBackend& backend_;
  const GlobalOptions& options_;
  Console& console_;
  const DeviceJob& job_;
  std::string sha256_;
  std::size_t count_;
  std::mutex mutex_;
  std::map<std::size_t, UnitRecord> records_;  // ended, not yet reported
  // The rest on the line's thread only.
  std::vector<Board> boards_;
  std::vector<double> seconds_;  // of the units that came out well
  std::size_t taken_ = 0;
  bool takesMore_ = true;
  bool logLost_ = false;
  SystemClock::time_point firstTaken_{};
  SystemClock::time_point lastEnded_{};
  WatchHooks* hooks_ = nullptr;
  std::string file_;
};

// The image file as the records name it: its absolute path, or "-".
std::string RecordedFile(const std::string& given) {
  if (IsStandardStream(given)) return given;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(files::PathFromUtf8(given), error);
  return error ? given : files::Utf8FromPath(absolute.lexically_normal());
}

JsonObject StartRecord(const GlobalOptions& options, const UploadArgs& args, const ImageArgument& argument) {
  const std::string file = RecordedFile(args.File);
  JsonArray ports;
  for (const std::string& port : args.Ports) ports.Add(port);
  JsonObject settings;
  settings.Add("program", args.Parts.WantsProgram()).Add("settings", args.Parts.WantsSettings());
  settings.Add("force", args.Force).Add("no_verify", args.NoVerify).Add("count", args.Count).Add("ports", ports);
  settings.Add("backend", options.Backend).Add("latency_ms", options.LatencyMs);
  JsonObject json;
  json.Add("event", "start").Add("command", "upload").Add("program_version", VESTREL_VERSION);
  json.Add("host", HostName()).Add("file", file).Add("file_size", argument.Image.FileSize);
  json.Add("file_sha256", argument.Sha256).Add("options", settings).Add("time", UtcText(SystemClock::now()));
  return json;
}

std::string Percent(double fraction) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", fraction * 100);
  return text;
}

// How long the operator's command may take before it is stopped.
constexpr std::chrono::milliseconds HookLimit{30000};

// The boards: one record each, in the order first taken.
struct BoardCounts {
  std::size_t Boards = 0;
  std::size_t Passed = 0;     // the last unit came out well
  std::size_t FirstPass = 0;  // the first unit did
};

BoardCounts WriteBoards(UploadLine& line) {
  BoardCounts counts;
  for (const Board& board : line.Boards()) {
    ++counts.Boards;
    counts.Passed += board.Ok ? 1 : 0;
    counts.FirstPass += board.FirstOk ? 1 : 0;
    JsonObject json;
    json.Add("event", "board").Add("command", "upload").Add("socket", board.Chip.Location);
    json.Add("serial", board.Chip.Serial).Add("units", board.Units).Add("first_pass", board.FirstOk);
    json.Add("ok", board.Ok).Add("exit_code", board.ExitCode);
    line.Emit(json);
  }
  return counts;
}

struct ShiftEnd {
  int Code = ExitOk;
  bool Interrupted = false;
  std::size_t Units = 0;  // taken
  std::size_t Count = 0;  // --count, 0 without
  Status Kept;            // the simulated state saved
};

void WriteSummary(UploadLine& line, Console& console, const UploadArgs& args, const std::string& sha256,
                  const ShiftEnd& end) {
  const BoardCounts counts = WriteBoards(line);
  const std::size_t failed = counts.Boards - counts.Passed;
  const double yield =
      counts.Boards == 0 ? 0 : static_cast<double>(counts.FirstPass) / static_cast<double>(counts.Boards);
  const std::optional<double> perHour = BoardsPerHour(counts.Passed, line.ShiftSeconds());
  const std::vector<double>& seconds = line.PassedSeconds();
  double total = 0;
  for (double s : seconds) total += s;
  const double average = seconds.empty() ? 0 : total / static_cast<double>(seconds.size());
  JsonObject json;
  json.Add("event", "summary").Add("command", "upload").Add("ok", end.Code == ExitOk).Add("exit_code", end.Code);
  json.Add("boards", counts.Boards).Add("done", counts.Passed).Add("failed", failed).Add("units", end.Units);
  json.Add("first_pass_yield", yield).AddOptional("boards_per_hour", perHour);
  if (end.Count != 0) json.Add("count", end.Count);
  json.Add("interrupted", end.Interrupted).Add("file", args.File).Add("file_sha256", sha256);
  json.Add("seconds_per_unit", average);
  if (!end.Kept) json.Add("sim_state_error", end.Kept.Reason());
  std::string text = "boards: " + std::to_string(counts.Boards) + ", done " + std::to_string(counts.Passed) +
                     ", failed " + std::to_string(failed) + "; units: " + std::to_string(end.Units) +
                     "; first-pass yield " + Percent(yield);
  if (perHour) text += "; " + std::to_string(std::llround(*perHour)) + " boards per hour";
  if (!seconds.empty()) {
    const auto [shortest, longest] = std::minmax_element(seconds.begin(), seconds.end());
    text += "; per unit done " + SecondsText(average) + " on average (" + SecondsText(*shortest) + " to " +
            SecondsText(*longest) + ")";
    json.Add("seconds_shortest", *shortest).Add("seconds_longest", *longest);
  }
  console.Result(text, json);
}

// "waiting for chips described ...": what the watch takes and how it ends.
std::string WaitingLine(const UploadArgs& args) {
  return std::string("waiting for chips described \"") + DeviceDescription + "\"" +
         (args.Ports.empty() ? "" : " in " + Joined(args.Ports)) +
         (args.Count > 0 ? " (" + std::to_string(args.Count) + (args.Count == 1 ? " unit)" : " units)") : "") +
         "; Ctrl+C ends after the units in progress, a second Ctrl+C stops them";
}

}  // namespace

int RunUploadWatch(const GlobalOptions& options, const UploadArgs& args, Console& console) {
  ImageArgument argument;
  if (const int code = LoadImageArgument(options, "upload", args.File, args.Parts.WantsProgram(),
                                         args.Parts.WantsSettings(), console, argument);
      code != ExitOk)
    return code;
  const std::string& sha256 = argument.Sha256;

  CommandBackend backend;
  if (const Status made = backend.Make(options); !made)
    return Fail(console, made.Code() == StatusCode::DataLoss ? ExitFile : ExitDevice, made.Reason());
  const Result<std::unique_ptr<ChipWatch>> watch = backend.Chips().WatchChips(DeviceDescription);
  if (!watch) return Fail(console, ExitDevice, "cannot watch for chips: " + watch.Reason());

  // Each unit's record names the loader version that answered.
  const DeviceJob job = [upload = UploadJob(args, argument, console)](DeviceContext& c) {
    DeviceOutcome out = upload(c);
    if (c.Startup.Version()) out.Json.Add("loader_version", VersionText(*c.Startup.Version()));
    return out;
  };
  LineSettings settings;
  settings.Count = static_cast<std::size_t>(args.Count);
  settings.Sockets = args.Ports;
  settings.Stop = options.Interruption != nullptr ? &options.Interruption->Token() : nullptr;
  UploadLine line(backend, options, console, job, sha256, settings.Count);
  WatchHooks hooks(args.OnResult, console, HookLimit);
  line.SetHooks(hooks, RecordedFile(args.File));
  line.Start(StartRecord(options, args, argument));
  console.Info(WaitingLine(args));
  const LineSummary summary = RunLine(**watch, line, settings);
  // The last units' hooks have run before the boards are summed up.
  hooks.Finish();

  ShiftEnd end;
  end.Code = line.ExitCode();
  end.Units = summary.Taken;
  end.Count = settings.Count;
  const int interrupted = options.Interruption != nullptr ? options.Interruption->ExitCode() : 0;
  end.Interrupted = interrupted != 0;
  if (!summary.CountReached(settings.Count))
    end.Code = std::max(end.Code, interrupted != 0 ? interrupted : static_cast<int>(ExitDevice));
  // Kept before the summary, which then says when it was not.
  end.Kept = KeepBackendState(backend, console);
  if (!end.Kept && end.Code == ExitOk) end.Code = ExitFile;
  WriteSummary(line, console, args, sha256, end);
  return end.Code;
}

}  // namespace vestrel::cli
