// Ctrl+C and Ctrl+Break through the console's control handler, which
// Windows calls on a thread of its own. The handler takes no argument, so
// the one watch of the process is found through a pointer of this file.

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
  ScratchPaths Scratch;
  Impl(CancelToken& t, CancelToken* s) : Token(t), Second(s) {}
};

namespace {

std::atomic<InterruptWatch::Impl*> watching{nullptr};

BOOL WINAPI OnControl(DWORD event) {
  int code = 0;
  if (event == CTRL_C_EVENT)
    code = 130;
  else if (event == CTRL_BREAK_EVENT)
    code = 143;
  else
    return FALSE;  // closing the console, logging off: the system's default
  InterruptWatch::Impl* impl = watching.load();
  if (impl == nullptr) return FALSE;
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
}

void InterruptWatch::RemoveOnAbort(const std::string& utf8Path) const {
  impl_->Scratch.Add(utf8Path);
}

int InterruptWatch::ExitCode() const {
  return impl_->ExitCode.load();
}

}  // namespace vestrel::cli
