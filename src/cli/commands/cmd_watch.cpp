// vestrel-cli upload FILE --watch: the production line. The file is read
// and checked once, and every unit gets those bytes (a file replaced on the
// disk meanwhile changes nothing; the hash in the log is of what was read).
// Then every chip described "USB TBP-572" is uploaded to and verified as it
// is plugged in, several at once, and taken again only after it was
// unplugged. One result line per unit as it ends (also in the --log file),
// and a summary at the end.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "cli/commands/command_support.h"
#include "cli/commands/commands.h"
#include "cli/commands/device_run.h"
#include "cli/commands/exit_codes.h"
#include "cli/commands/upload_job.h"
#include "cli/output/shown_text.h"
#include "cli/platform/interrupt.h"
#include "line/production_line.h"
#include "link/commands.h"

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

struct UnitRecord {
  DeviceResult Result;
  SystemClock::time_point Started;
  SystemClock::time_point Ended;
  double Seconds = 0;
};

class UploadLine final : public LineWorker {
 public:
  UploadLine(CommandBackend& backend, const GlobalOptions& options, Console& console, const DeviceJob& job,
             std::string sha256)
      : backend_(backend), options_(options), console_(console), job_(job), sha256_(std::move(sha256)) {}

  bool Work(std::size_t unit, const ChipInfo& chip) override {
    UnitRecord record;
    record.Started = SystemClock::now();
    const auto start = std::chrono::steady_clock::now();
    record.Result = RunOnOneDevice(backend_, options_, console_, "upload", TargetFor(chip), job_);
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
    json.Add("unit", unit).Add("file_sha256", sha256_).Add("started", UtcText(record.Started));
    json.Add("ended", UtcText(record.Ended)).Add("seconds", record.Seconds).Add("unplugged", unplugged);
    std::string text = Shown(ChipLabel(chip)) + ": " + record.Result.Text;
    if (unplugged) text += " (unplugged)";
    text += ", " + SecondsText(record.Seconds);
    console_.Result(text, json);
    exitCode_ = std::max(exitCode_, ok ? ExitOk : std::max(record.Result.ExitCode, static_cast<int>(ExitDevice)));
    seconds_.push_back(record.Seconds);
  }

  int ExitCode() const { return exitCode_; }
  const std::vector<double>& Seconds() const { return seconds_; }

 private:
  CommandBackend& backend_;
  const GlobalOptions& options_;
  Console& console_;
  const DeviceJob& job_;
  std::string sha256_;
  std::mutex mutex_;
  std::map<std::size_t, UnitRecord> records_;  // ended, not yet reported
  int exitCode_ = ExitOk;                      // Report() only
  std::vector<double> seconds_;                // Report() only
};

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
    return Fail(console, backend.StateFileRefused() ? ExitFile : ExitDevice, made.Reason());
  const Result<std::unique_ptr<ChipWatch>> watch = backend.Chips().WatchChips(DeviceDescription);
  if (!watch) return Fail(console, ExitDevice, "cannot watch for chips: " + watch.Reason());

  const DeviceJob job = UploadJob(args, argument, console);
  UploadLine line(backend, options, console, job, sha256);
  LineSettings settings;
  settings.Count = static_cast<std::size_t>(args.Count);
  settings.Stop = options.Interruption != nullptr ? &options.Interruption->Token() : nullptr;
  console.Info(std::string("waiting for chips described \"") + DeviceDescription + "\"" +
               (args.Count > 0 ? " (" + std::to_string(args.Count) + " units)" : "") +
               "; Ctrl+C ends after the units in progress, a second Ctrl+C stops them");
  const LineSummary summary = RunLine(**watch, line, settings);

  int code = line.ExitCode();
  const int interrupted = options.Interruption != nullptr ? options.Interruption->ExitCode() : 0;
  if (!summary.CountReached(settings.Count)) code = std::max(code, interrupted != 0 ? interrupted : ExitDevice);
  // Kept before the summary, which then says when it was not.
  const Status kept = KeepBackendState(backend, console);
  if (!kept && code == ExitOk) code = ExitFile;

  const std::vector<double>& seconds = line.Seconds();
  double total = 0;
  for (double s : seconds) total += s;
  const double average = seconds.empty() ? 0 : total / static_cast<double>(seconds.size());
  JsonObject json;
  json.Add("event", "summary").Add("command", "upload").Add("ok", code == ExitOk).Add("exit_code", code);
  json.Add("units", summary.Taken).Add("done", summary.Done).Add("failed", summary.Failed);
  if (settings.Count != 0) json.Add("count", settings.Count);
  json.Add("interrupted", interrupted != 0).Add("file", args.File).Add("file_sha256", sha256);
  json.Add("seconds_per_unit", average);
  if (!kept) json.Add("sim_state_error", kept.Reason());
  std::string text = "units: " + std::to_string(summary.Taken) + ", done " + std::to_string(summary.Done) +
                     ", failed " + std::to_string(summary.Failed);
  if (!seconds.empty()) {
    const auto [shortest, longest] = std::minmax_element(seconds.begin(), seconds.end());
    text += "; per unit " + SecondsText(average) + " on average (" + SecondsText(*shortest) + " to " +
            SecondsText(*longest) + ")";
    json.Add("seconds_shortest", *shortest).Add("seconds_longest", *longest);
  }
  console.Result(text, json);
  return code;
}

}  // namespace vestrel::cli
