#pragma once
// Interruptions of a command line run. The first Ctrl+C, termination
// request or hang-up (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C,
// Ctrl+Break, closing the console, logging off, shutting down) sets the token:
// the run stops before its next memory command, disconnects, closes the link
// and reports. A second one ends the process at once. A watch with two
// stages (upload --watch) sets its second token on the second one, and the
// third ends the process. The platform's part is in interrupt_posix.cpp or
// interrupt_win32.cpp.

#include <memory>
#include <string>

#include "progress/cancel_token.h"

namespace vestrel::cli {

class InterruptWatch {
 public:
  // Must be made before any other thread is started.
  explicit InterruptWatch(CancelToken& token, CancelToken* second = nullptr);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // The exit code for a run that this watch interrupted: 130 for Ctrl+C
  // (SIGINT), 143 for a termination request (SIGTERM, Ctrl+Break), 129 for
  // a hang-up (SIGHUP; the console closed, a log-off or shutdown), or the
  // code given to Stop; 0 while nothing has come.
  int ExitCode() const;
  // Stops the run as a termination request would, every stage at once (an
  // output that can no longer be written: nobody is left to hear the
  // result), with `exitCode` unless an interruption came first.
  void Stop(int exitCode) const;
  // The token that the first one sets.
  const CancelToken& Token() const { return token_; }
  // The token that stops the work on the devices: the second one's when the
  // watch has two stages, else the first one's.
  const CancelToken& DeviceStop() const { return second_ != nullptr ? *second_ : token_; }

  // A scratch file or folder of this run (a copy of standard input, a state
  // file being written) that the second interruption removes before it ends
  // the process, so that nothing is left behind. Safe from any thread.
  void RemoveOnAbort(const std::string& utf8Path) const;
  // The path has gone (removed, or renamed into place): not to be removed.
  void KeepOnAbort(const std::string& utf8Path) const;

  struct Impl;

 private:
  const CancelToken& token_;
  const CancelToken* second_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vestrel::cli
