#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "cli/platform/result_hook.h"

extern char** environ;

namespace vestrel::cli {

namespace {

// The program's environment without the names the hook is given, then
// those names with their values.
std::vector<std::string> HookEnvironmentEntries(const HookEnvironment& variables) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : variables) replaced = replaced || text.rfind(name + "=", 0) == 0;
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + HookValue(value));
  return entries;
}

// Spawn attributes: a process group of its own (the terminal's Ctrl+C is
// the watch's, and a hook stopped at the limit is stopped with all it
// started), the default signal dispositions and no blocked signal.
struct SpawnSetup {
  posix_spawnattr_t Attributes{};
  posix_spawn_file_actions_t Files{};
  SpawnSetup() {
    posix_spawnattr_init(&Attributes);
    posix_spawn_file_actions_init(&Files);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&Attributes, &none);
    posix_spawnattr_setsigdefault(&Attributes, &defaults);
    posix_spawnattr_setpgroup(&Attributes, 0);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&Files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&Files, STDERR_FILENO, STDOUT_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing of ours beyond the three streams: a chip's port in flight on
    // another unit stays ours alone.
    posix_spawn_file_actions_addclosefrom_np(&Files, STDERR_FILENO + 1);
#endif
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&Files);
    posix_spawnattr_destroy(&Attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

HookEnd EndOf(int status) {
  if (WIFEXITED(status)) return HookEnd{HookEnd::Kind::Exited, WEXITSTATUS(status), {}};
  return HookEnd{HookEnd::Kind::Signalled, WIFSIGNALED(status) ? WTERMSIG(status) : 0, {}};
}

}  // namespace

HookEnd RunResultHook(const std::string& command, const HookEnvironment& variables, std::chrono::milliseconds limit) {
  std::vector<std::string> entries = HookEnvironmentEntries(variables);
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string shell = "sh";
  std::string flag = "-c";
  std::string text = command;
  char* argv[] = {shell.data(), flag.data(), text.data(), nullptr};

  SpawnSetup setup;
  pid_t pid = 0;
  if (const int error = posix_spawn(&pid, "/bin/sh", &setup.Files, &setup.Attributes, argv, envp.data()); error != 0)
    return HookEnd{HookEnd::Kind::NotStarted, 0, std::string("/bin/sh: ") + std::strerror(error)};

  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return EndOf(status);
    if (done < 0 && errno != EINTR)
      return HookEnd{HookEnd::Kind::NotStarted, 0, std::string("waiting for it: ") + std::strerror(errno)};
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Past the limit: the shell and all it started go.
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return HookEnd{HookEnd::Kind::TimedOut, 0, {}};
}

}  // namespace vestrel::cli
