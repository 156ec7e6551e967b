// SIGINT, SIGTERM and SIGHUP, taken by a thread of their own with sigwait:
// no handler runs inside the interrupted code, and nothing global is needed.
// A hang-up (the terminal or the SSH connection closed) counts as a
// termination request.

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include "cli/platform/interrupt.h"
#include "cli/platform/scratch_paths.h"

namespace vestrel::cli {

struct InterruptWatch::Impl {
  CancelToken& Token;
  CancelToken* Second;
  bool SecondTaken = false;  // the watcher thread's own
  sigset_t Set{};
  sigset_t Previous{};
  std::atomic<int> Code{0};  // the exit code of the first interruption
  std::atomic<bool> Closing{false};
  ScratchPaths Scratch;
  std::thread Watcher;

  Impl(CancelToken& t, CancelToken* s) : Token(t), Second(s) {}

  void Watch() {
    for (;;) {
      int received = 0;
      if (::sigwait(&Set, &received) != 0) continue;
      if (Closing.load()) return;
      int expected = 0;
      if (Code.compare_exchange_strong(expected, 128 + received)) {
        Token.Cancel();
        continue;
      }
      if (Second != nullptr && !SecondTaken) {
        SecondTaken = true;
        Second->Cancel();
        continue;
      }
      // The last one: end the process at once, by the signal itself,
      // leaving no scratch file behind.
      Scratch.RemoveAll();
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      ::sigaction(received, &fallback, nullptr);
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, received);
      ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
      ::kill(::getpid(), received);
      ::_exit(128 + received);  // not reached: the signal ends the process
    }
  }
};

InterruptWatch::InterruptWatch(CancelToken& token, CancelToken* second)
    : token_(token), second_(second), impl_(std::make_unique<Impl>(token, second)) {
  sigemptyset(&impl_->Set);
  sigaddset(&impl_->Set, SIGINT);
  sigaddset(&impl_->Set, SIGTERM);
  sigaddset(&impl_->Set, SIGHUP);
  // Blocked here and in every thread started later; only the watcher takes them.
  ::pthread_sigmask(SIG_BLOCK, &impl_->Set, &impl_->Previous);
  impl_->Watcher = std::thread([impl = impl_.get()] { impl->Watch(); });
}

InterruptWatch::~InterruptWatch() {
  impl_->Closing.store(true);
  ::pthread_kill(impl_->Watcher.native_handle(), SIGTERM);
  impl_->Watcher.join();
  ::pthread_sigmask(SIG_SETMASK, &impl_->Previous, nullptr);
}

void InterruptWatch::RemoveOnAbort(const std::string& utf8Path) const {
  impl_->Scratch.Add(utf8Path);
}

void InterruptWatch::KeepOnAbort(const std::string& utf8Path) const {
  impl_->Scratch.Forget(utf8Path);
}

int InterruptWatch::ExitCode() const {
  return impl_->Code.load();
}

void InterruptWatch::Stop(int exitCode) const {
  int expected = 0;
  impl_->Code.compare_exchange_strong(expected, exitCode);
  impl_->Token.Cancel();
  if (impl_->Second != nullptr) impl_->Second->Cancel();
}

}  // namespace vestrel::cli
