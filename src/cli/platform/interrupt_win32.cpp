// Ctrl+C and Ctrl+Break through the console's control handler, which
// Windows calls on a thread of its own. The handler takes no argument, so
// the one watch of the process is found through a pointer of this file.
// Closing the console, logging off and shutting down are the hang-up: the
// system ends the process once the handler returns (or after a few
// seconds), so the handler waits there for the run to disconnect and end.

#include <windows.h>

#include <atomic>

#include "cli/platform/interrupt.h"
#include "cli/platform/scratch_paths.h"

namespace vestrel::cli {

struct InterruptWatch::Impl {
  CancelToken& Token;
  CancelToken* Second;
  std::atomic<int> ExitCode{0};
  std::atomic<bool> SecondTaken{false};
  std::atomic<bool> HangingUp{false};  // a hang-up handler holds this
  ScratchPaths Scratch;
  HANDLE Ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);  // the run is over
  Impl(CancelToken& t, CancelToken* s) : Token(t), Second(s) {}
  ~Impl() {
    if (Ended != nullptr) ::CloseHandle(Ended);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

namespace {

std::atomic<InterruptWatch::Impl*> watching{nullptr};

// The system gives a closing console 5 seconds before it ends the process.
constexpr DWORD HangUpWaitMs = 4500;

// The console goes away: the run stops as on a termination request and the
// process ends once it has, leaving nothing behind.
BOOL HangUp(InterruptWatch::Impl* impl) {
  if (impl->HangingUp.exchange(true)) return TRUE;
  int expected = 0;
  impl->ExitCode.compare_exchange_strong(expected, 129);
  impl->Token.Cancel();
  if (impl->Second != nullptr) impl->Second->Cancel();
  ::WaitForSingleObject(impl->Ended, HangUpWaitMs);
  impl->Scratch.RemoveAll();
  return TRUE;
}

BOOL WINAPI OnControl(DWORD event) {
  InterruptWatch::Impl* impl = watching.load();
  if (impl == nullptr) return FALSE;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) return HangUp(impl);
  int code = 0;
  if (event == CTRL_C_EVENT)
    code = 130;
  else if (event == CTRL_BREAK_EVENT)
    code = 143;
  else
    return FALSE;
  int expected = 0;
  if (impl->ExitCode.compare_exchange_strong(expected, code)) {
    impl->Token.Cancel();
    return TRUE;
  }
  if (impl->Second != nullptr && !impl->SecondTaken.exchange(true)) {
    impl->Second->Cancel();
    return TRUE;
  }
  impl->Scratch.RemoveAll();  // the last one: at once, leaving no scratch file behind
  ::ExitProcess(static_cast<UINT>(code));
  return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch(CancelToken& token, CancelToken* second)
    : token_(token), second_(second), impl_(std::make_unique<Impl>(token, second)) {
  watching.store(impl_.get());
  ::SetConsoleCtrlHandler(&OnControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
  ::SetConsoleCtrlHandler(&OnControl, FALSE);
  watching.store(nullptr);
  if (!impl_->HangingUp.exchange(true)) return;
  // A hang-up handler is waiting for the run: it lets the system end the
  // process once told, and still holds this, which is left to the end.
  ::SetEvent(impl_->Ended);
  static_cast<void>(impl_.release());
}

void InterruptWatch::RemoveOnAbort(const std::string& utf8Path) const {
  impl_->Scratch.Add(utf8Path);
}

void InterruptWatch::KeepOnAbort(const std::string& utf8Path) const {
  impl_->Scratch.Forget(utf8Path);
}

void InterruptWatch::Stop(int exitCode) const {
  int expected = 0;
  impl_->ExitCode.compare_exchange_strong(expected, exitCode);
  impl_->Token.Cancel();
  if (impl_->Second != nullptr) impl_->Second->Cancel();
}

int InterruptWatch::ExitCode() const {
  return impl_->ExitCode.load();
}

}  // namespace vestrel::cli
