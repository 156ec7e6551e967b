// SaveImageFile on POSIX systems. Everything happens relative to the folder
// the name stands in, opened once: the name is looked at without following a
// link at its end, the file found there is the one checked, and a temporary
// beside it replaces exactly that file, after a last look that the name still
// leads to it. A link at the end of the name is followed by the system when
// it opens the file, and the file it leads to is written in place; so is a
// file whose replacement would change what creating or truncating it keeps
// (hard links, a device, a folder the user may not write to). A new file is
// put in place under a name that nothing holds, never over one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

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

std::string LeafOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// A temporary beside the target: a new file with a short name of fixed
// length in `folder`, created exclusively, so that nothing already there
// (a link planted under a guessed name) is followed or reused.
class Temporary {
 public:
  Temporary(int folder, std::string folderPath, const SaveWatch& watch)
      : folder_(folder), folderPath_(std::move(folderPath)), watch_(watch) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() { Discard(); }

  // 0, or the system's error.
  int Create(mode_t mode) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
      char leaf[24];
      std::snprintf(leaf, sizeof leaf, ".vestrel-%08x", static_cast<unsigned>(entropy()));
      const int opened = ::openat(folder_, leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
      if (opened >= 0) {
        fd_.Reset(opened);
        name_ = leaf;
        Tell(true);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
  // The bytes written and on the disk, the file closed: 0, or the system's error.
  int Fill(const std::uint8_t* data, std::size_t length) {
    if (!WriteAll(fd_.Get(), data, length) || ::fsync(fd_.Get()) != 0) return errno;
    return fd_.Close() != 0 ? errno : 0;
  }
  int Get() const { return fd_.Get(); }
  const std::string& Name() const { return name_; }
  // It has taken the target's name: nothing left to remove.
  void Placed() {
    Tell(false);
    name_.clear();
  }
  void Discard() {
    fd_.Close();
    if (!name_.empty()) {
      ::unlinkat(folder_, name_.c_str(), 0);
      Tell(false);
    }
    name_.clear();
  }

 private:
  void Tell(bool exists) const {
    if (watch_.Temporary) watch_.Temporary(folderPath_ + "/" + name_, exists);
  }

  int folder_;
  std::string folderPath_;
  const SaveWatch& watch_;
  Fd fd_;
  std::string name_;
};

// `temporary` given the name `leaf`, which nothing may hold: 0, or the
// system's error (EEXIST when something took the name meanwhile).
int PlaceNew(int folder, const std::string& temporary, const std::string& leaf) {
  if (::renameat2(folder, temporary.c_str(), folder, leaf.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // A file system that cannot rename without replacing: a second link, which never replaces either.
  if (::linkat(folder, temporary.c_str(), folder, leaf.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, temporary.c_str(), 0);
  return 0;
}

// A file that the system's own rule on shared folders (protected_regular)
// would not let a program open for creating: it lies in a folder that
// everyone may write to and that has the sticky bit (/tmp), and neither the
// user nor the folder's owner owns it. Such a file may have been planted by
// another user under a name the user was going to write.
bool PlantedInSharedFolder(int folder, const struct stat& file) {
  struct stat shared {};
  if (::fstat(folder, &shared) != 0) return false;
  const bool sticky = (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0;
  return sticky && file.st_uid != ::geteuid() && file.st_uid != shared.st_uid;
}

// A link at the end of the name: the system follows it (and refuses what
// its rules on links in shared folders refuse); the file it leads to is
// written in place. A link to nothing is not followed to create a file.
Status SaveThroughLink(int folder, const std::string& leaf, const std::uint8_t* data, std::size_t length) {
  const Fd target(::openat(folder, leaf.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!target.Open()) {
    if (errno == ENOENT)
      return Failure{"a symbolic link to a file that does not exist (it is not followed to create one)"};
    return Refused(errno);
  }
  struct stat st {};
  if (::fstat(target.Get(), &st) != 0) return Refused(errno);
  return WriteInPlace(target.Get(), st, data, length);
}

Status SaveNewFile(int folder, const std::string& folderPath, const std::string& leaf, const std::uint8_t* data,
                   std::size_t length, const SaveWatch& watch) {
  Temporary temp(folder, folderPath, watch);
  // The mode the user's umask gives a new file.
  if (const int error = temp.Create(0666); error != 0) return Refused(error);
  if (const int error = temp.Fill(data, length); error != 0) return Refused(error);
  if (watch.BeforeReplace) watch.BeforeReplace();
  if (const int error = PlaceNew(folder, temp.Name(), leaf); error != 0) {
    if (error == EEXIST)
      return Failure{"something took the name while the file was being written; it is left as it is"};
    return Refused(error);
  }
  temp.Placed();
  ::fsync(folder);
  return {};
}

// The regular file `existing`, checked as `st`, replaced by a temporary
// beside it with its owner and permission bits.
Status ReplaceChecked(int folder, const std::string& folderPath, const std::string& leaf, int existing,
                      const struct stat& st, const std::uint8_t* data, std::size_t length, const SaveWatch& watch) {
  Temporary temp(folder, folderPath, watch);
  if (const int error = temp.Create(0600); error != 0) {
    // A folder the user may not write to, around a file the user may write.
    if (error == EACCES || error == EPERM) return WriteInPlace(existing, st, data, length);
    return Refused(error);
  }
  // Owner and group as they were; where the user cannot give the file its
  // owner back, replacing it would change hands: write it in place.
  if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(temp.Get(), st.st_uid, st.st_gid) != 0) {
    temp.Discard();
    return WriteInPlace(existing, st, data, length);
  }
  if (::fchmod(temp.Get(), st.st_mode & 07777) != 0) return Refused(errno);
  if (const int error = temp.Fill(data, length); error != 0) return Refused(error);
  if (watch.BeforeReplace) watch.BeforeReplace();
  // The last look: the name must still lead to the file that was checked,
  // not to another file or a link put in its place meanwhile.
  struct stat now {};
  if (::fstatat(folder, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, st))
    return Failure{"the file was replaced while it was being saved; nothing was written over it"};
  if (::renameat(folder, temp.Name().c_str(), folder, leaf.c_str()) != 0) return Refused(errno);
  temp.Placed();
  ::fsync(folder);
  return {};
}

}  // namespace

Status SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length) {
  return SaveImageFile(path, data, length, SaveWatch{});
}

Status SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length,
                     const std::function<void()>& beforeReplace) {
  return SaveImageFile(path, data, length, SaveWatch{beforeReplace, {}});
}

Status SaveImageFile(const std::string& path, const std::uint8_t* data, std::size_t length, const SaveWatch& watch) {
  if (path.empty()) return Failure{"no file name"};
  const std::string leaf = LeafOf(path);
  if (leaf.empty() || leaf == "." || leaf == "..") return Refused(EISDIR);
  const std::string folderPath = FolderOf(path);
  const Fd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Open()) return Refused(errno);

  // The file the name holds in that folder, the user's right to write it
  // tested by the system itself; a link at the end of the name is not
  // followed here.
  const Fd existing(::openat(folder.Get(), leaf.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  if (!existing.Open()) {
    if (errno == ELOOP) return SaveThroughLink(folder.Get(), leaf, data, length);
    if (errno != ENOENT) return Refused(errno);
    return SaveNewFile(folder.Get(), folderPath, leaf, data, length, watch);
  }
  struct stat st {};
  if (::fstat(existing.Get(), &st) != 0) return Refused(errno);
  if (S_ISREG(st.st_mode) && PlantedInSharedFolder(folder.Get(), st))
    return Failure{
        "the file belongs to another user and lies in a folder everyone may write to (sticky): "
        "it may have been put there to be written over; it is left as it is"};
  if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return WriteInPlace(existing.Get(), st, data, length);
  return ReplaceChecked(folder.Get(), folderPath, leaf, existing.Get(), st, data, length, watch);
}

}  // namespace vestrel
