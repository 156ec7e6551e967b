// Reading with poll(2) before every read(2), so that a wait for bytes (or
// for a FIFO's writer) is one that an interruption can end.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "cli/platform/file_reading.h"

namespace vestrel::cli {

namespace {

constexpr int PollMs = 100;  // how soon a stop request is heard while nothing comes

Failure SystemFailure(int error) {
  return Failure{std::strerror(error)};
}

// Waits until `fd` has bytes or its end to give; false when `stop` was set first.
bool WaitReadable(int fd, const CancelToken* stop) {
  for (;;) {
    if (stop != nullptr && stop->Cancelled()) return false;
    pollfd ready{fd, POLLIN, 0};
    const int r = ::poll(&ready, 1, stop != nullptr ? PollMs : -1);
    // An error of poll's own is left for read to report.
    if (r > 0 || (r < 0 && errno != EINTR)) return true;
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

}  // namespace

Status ReadWholeFile(const std::string& utf8Path, const CancelToken* stop, std::size_t streamLimit,
                     const std::function<void(std::span<const std::uint8_t>)>& take) {
  const bool standardInput = utf8Path == "-";
  // A FIFO is opened without waiting for its writer: the wait is poll's, where a stop is heard.
  const int fd = standardInput ? STDIN_FILENO : ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return SystemFailure(errno);
  const Descriptor owned(standardInput ? -1 : fd);
  if (!standardInput) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return SystemFailure(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SystemFailure(errno);
  if (S_ISDIR(st.st_mode)) return SystemFailure(EISDIR);
  const bool stream = !S_ISREG(st.st_mode);

  std::array<std::uint8_t, 64 * 1024> chunk{};
  std::size_t total = 0;
  for (;;) {
    if (!WaitReadable(fd, stop)) return Failure{"interrupted while reading"};
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SystemFailure(errno);
    if (got == 0) return {};
    total += static_cast<std::size_t>(got);
    if (stream && total > streamLimit) return Failure{StreamTooLong(streamLimit)};
    take(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(got)));
  }
}

}  // namespace vestrel::cli
