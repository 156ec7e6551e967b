// SaveImageFile on POSIX systems: the file the name leads to is replaced
// through a temporary file beside it, or written in place where replacing
// would change what creating or truncating the file keeps (hard links, a
// device, a folder the user may not write to).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "image/image_file.h"

namespace vestrel {

namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int Get() const { return fd_; }
  bool Open() const { return fd_ >= 0; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  // The result of close(2); 0 when nothing was open.
  int Close() {
    const int r = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return r;
  }

 private:
  int fd_ = -1;
};

Failure Refused(int error) {
  return Failure{std::strerror(error)};
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The name a symbolic link points to, relative names taken from the link's folder.
bool ReadLink(const std::string& link, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    if (buffer.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
  target = !buffer.empty() && buffer.front() == '/' ? buffer : FolderOf(link) + "/" + buffer;
  return true;
}

// Where a new file of this name is created: at the end of its chain of
// symbolic links, as open(O_CREAT) would create it.
bool NewFileTarget(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (!ReadLink(target, target)) return false;
  }
  errno = ELOOP;
  return false;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The existing file rewritten through the descriptor opened on it. Room for
// the new length is claimed before any old byte is overwritten.
Status WriteInPlace(int fd, const struct stat& st, const std::uint8_t* data, std::size_t length) {
  const bool regular = S_ISREG(st.st_mode);
  if (regular && length > static_cast<std::size_t>(st.st_size)) {
    const int r = ::posix_fallocate(fd, 0, static_cast<off_t>(length));
    if (r != 0) {
      // The old bytes are untouched; give back whatever length was claimed.
      if (::ftruncate(fd, st.st_size) != 0) return Refused(r);
      return Refused(r);
    }
  }
  if (!WriteAll(fd, data, length)) return Refused(errno);
  if (regular && (::ftruncate(fd, static_cast<off_t>(length)) != 0 || ::fsync(fd) != 0)) return Refused(errno);
  return {};
}

// A new file with a short name of fixed length beside the target, created
// exclusively so that nothing already there is followed or reused. Returns 0
// or the system's error.
int CreateTemporary(const std::string& folder, mode_t mode, Fd& fd, std::string& name) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char leaf[24];
    std::snprintf(leaf, sizeof leaf, ".vestrel-%08x", static_cast<unsigned>(entropy()));
    name = folder + "/" + leaf;
    const int opened = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (opened >= 0) {
      fd.Reset(opened);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void SyncFolder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Open()) ::fsync(dir.Get());
}

}  // namespace

Status SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length) {
  if (path.empty()) return Failure{"no file name"};

  // The file as creating or truncating it would find it: links followed,
  // and the user's right to write it tested by the system itself.
  Fd existing(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  std::string target;
  if (existing.Open()) {
    if (::fstat(existing.Get(), &st) != 0) return Refused(errno);
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return WriteInPlace(existing.Get(), st, data, length);
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return Refused(errno);
    target = real;
    std::free(real);
  } else {
    if (errno != ENOENT) return Refused(errno);
    if (!NewFileTarget(path, target)) return Refused(errno);
  }

  const std::string folder = FolderOf(target);
  std::string temporaryName;
  // A new file keeps the mode the user's umask gives; an existing one gets its own below.
  Fd temp;
  if (const int error = CreateTemporary(folder, existing.Open() ? 0600 : 0666, temp, temporaryName); error != 0) {
    // A folder the user may not write to, around a file the user may write.
    if (existing.Open() && (error == EACCES || error == EPERM)) return WriteInPlace(existing.Get(), st, data, length);
    return Refused(error);
  }
  const auto discard = [&](int why) {
    temp.Close();
    ::unlink(temporaryName.c_str());
    return Refused(why);
  };

  if (existing.Open()) {
    // Owner and group as they were; where the user cannot give the file its
    // owner back, replacing it would change hands: write it in place.
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(temp.Get(), st.st_uid, st.st_gid) != 0) {
      temp.Close();
      ::unlink(temporaryName.c_str());
      return WriteInPlace(existing.Get(), st, data, length);
    }
    if (::fchmod(temp.Get(), st.st_mode & 07777) != 0) return discard(errno);
  }
  if (!WriteAll(temp.Get(), data, length) || ::fsync(temp.Get()) != 0) return discard(errno);
  if (temp.Close() != 0) return discard(errno);
  if (::rename(temporaryName.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporaryName.c_str());
    return Refused(error);
  }
  SyncFolder(folder);
  return {};
}

}  // namespace vestrel
