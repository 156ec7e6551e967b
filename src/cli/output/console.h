#pragma once
// Everything the command line writes goes through here, from any device's
// thread: results on standard output (text lines, or one JSON object per
// line with --json), diagnostics on standard error, and the progress line,
// drawn on standard error only when that is a terminal and --quiet is off.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/output/json_writer.h"
#include "cli/output/record_log.h"

namespace vestrel::cli {

struct ConsoleConfig {
  bool Json = false;
  bool Quiet = false;
  bool Progress = false;  // standard error is a terminal and --quiet is off
  // A production line: the progress line shows each unit in flight (OpenUnit).
  bool Live = false;
  std::size_t Columns = 80;  // the terminal's width, for the live view
};

class Console {
 public:
  explicit Console(ConsoleConfig config, std::FILE* out = stdout, std::FILE* err = stderr);

  bool Json() const { return config_.Json; }
  bool Quiet() const { return config_.Quiet; }

  // A result: `text` in text mode, `json` with --json; on standard output.
  // Every JSON result line also goes to the log, when one is set.
  void Result(const std::string& text, const JsonObject& json);
  // --log (owned by the caller): receives every JSON result line, whatever
  // the output mode, each kept before the call that wrote it returns. The
  // first write that fails is told on standard error, and nothing more is
  // written to the log (a gap in it would pass unseen).
  void SetLog(const RecordLog* log) { log_ = log; }
  // A JSON record for the log only (nothing on the terminal); false once the
  // log has failed.
  bool Record(const JsonObject& json);
  // A write to the log failed: the run must not end well.
  bool LogFailed() const;
  // A JSON event line on standard output; nothing in text mode. A result
  // line ("event": "result") goes to the log too.
  void Event(const JsonObject& json);
  // A diagnostic on standard error (always shown); the last one is kept for
  // FinishRun.
  void Error(const std::string& line);
  // With --json, a run that printed no result line yet (stopped before any
  // device or file was reached: no backend, no chip, a state file refused)
  // gets one now, carrying the last diagnostic as `error`. Every --json run
  // thus ends with a result line.
  void FinishRun(const std::string& command, int exitCode);
  // An informational line on standard error (hidden with --quiet).
  void Info(const std::string& line);
  // A --trace line on standard error.
  void Trace(const std::string& line);

  // Called once, from the writing thread, when standard output or standard
  // error could not be written (a pipe whose reader has gone): the run is
  // to stop. Nothing more is written to that stream.
  void OnOutputFailed(std::function<void()> stop);
  bool OutputFailed() const;

  // Progress of one device (`slot`), summed over all devices on the line.
  void SetSlots(std::size_t count);
  void Progress(std::size_t slot, const std::string& step, long long position, long long maximum);
  // Removes the progress line (before the results are printed).
  void EndProgress();
  // The live view: a slot of its own for a unit in flight, shown by its
  // label until it is closed. Progress takes the slot OpenUnit returns.
  std::size_t OpenUnit(const std::string& label);
  void CloseUnit(std::size_t slot);

 private:
  struct Slot {
    std::string Label;        // the live view's unit; empty: a free slot
    std::uint64_t Order = 0;  // the live view shows its units in the order opened
    std::string Step;
    long long Position = 0;
    long long Maximum = 0;
  };
  void WriteErrLocked(const std::string& line);
  // WriteText, unless `stream` has failed before; a failure is noted.
  void WriteLocked(std::FILE* stream, const std::string& text);
  bool LogLocked(const JsonObject& json);
  void DrawLocked(bool force);
  std::string LiveTextLocked() const;
  void ClearLocked();

  ConsoleConfig config_;
  std::FILE* out_;
  std::FILE* err_;
  const RecordLog* log_ = nullptr;
  bool logFailed_ = false;
  mutable std::mutex mutex_;
  std::function<void()> stop_;
  bool outFailed_ = false;  // nothing more is written to a stream that failed
  bool errFailed_ = false;
  bool stopped_ = false;
  std::vector<Slot> slots_;
  std::uint64_t opened_ = 0;  // units opened so far
  bool resultWritten_ = false;
  std::string lastError_;
  bool lineShown_ = false;
  std::size_t lineColumns_ = 0;  // the progress line's width as last drawn
  bool started_ = false;
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace vestrel::cli
