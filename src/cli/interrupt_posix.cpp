// SIGINT and SIGTERM, taken by a thread of their own with sigwait: no
// handler runs inside the interrupted code, and nothing global is needed.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "cli/interrupt.h"
#include "cli/scratch_paths.h"

namespace vestrel::cli {

struct InterruptWatch::Impl {
  CancelToken& token;
  CancelToken* second;
  bool secondTaken = false;  // the watcher thread's own
  sigset_t set{};
  sigset_t previous{};
  std::atomic<int> signal{0};
  std::atomic<bool> closing{false};
  ScratchPaths scratch;
  std::thread watcher;

  Impl(CancelToken& t, CancelToken* s) : token(t), second(s) {}

  void Watch() {
    for (;;) {
      int received = 0;
      if (::sigwait(&set, &received) != 0) continue;
      if (closing.load()) return;
      int expected = 0;
      if (signal.compare_exchange_strong(expected, received)) {
        token.Cancel();
        continue;
      }
      if (second != nullptr && !secondTaken) {
        secondTaken = true;
        second->Cancel();
        continue;
      }
      // The last one: end the process at once, by the signal itself,
      // leaving no scratch file behind.
      scratch.RemoveAll();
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
  sigemptyset(&impl_->set);
  sigaddset(&impl_->set, SIGINT);
  sigaddset(&impl_->set, SIGTERM);
  // Blocked here and in every thread started later; only the watcher takes them.
  ::pthread_sigmask(SIG_BLOCK, &impl_->set, &impl_->previous);
  impl_->watcher = std::thread([impl = impl_.get()] { impl->Watch(); });
}

InterruptWatch::~InterruptWatch() {
  impl_->closing.store(true);
  ::pthread_kill(impl_->watcher.native_handle(), SIGTERM);
  impl_->watcher.join();
  ::pthread_sigmask(SIG_SETMASK, &impl_->previous, nullptr);
}

void InterruptWatch::RemoveOnAbort(const std::string& utf8Path) const {
  impl_->scratch.Add(utf8Path);
}

int InterruptWatch::ExitCode() const {
  const int s = impl_->signal.load();
  return s == 0 ? 0 : 128 + s;
}

}  // namespace vestrel::cli
