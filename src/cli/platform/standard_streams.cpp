/*
 * Makes a randomly named private folder under the system's temporary folder and streams a file
 * from disk to standard output. Make sets path_ only after the folder exists with its permissions
 * changed; File builds names under that path, so Make has to succeed first, and the destructor
 * does nothing while it is empty.
 */
#include "cli/platform/standard_streams.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>
#include <utility>

#include "files/file_system.h"

namespace vestrel::cli {

namespace {

constexpr std::size_t ChunkSize = 64 * 1024;

std::string RandomName() {
  std::random_device random;
  char text[32];
  // Two draws of eight hex digits each: 8 + 16 characters and the terminator take 25 of the 32
  // bytes.
  std::snprintf(text, sizeof text, "vestrel-%08x%08x", static_cast<unsigned>(random()),
                static_cast<unsigned>(random()));
  return text;
}

std::string Reason(int error) {
  return error != 0 ? std::strerror(error) : "input/output error";
}

}  // namespace

StreamCopyFolder::~StreamCopyFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (watch_) watch_(Path(), false);
}

Status StreamCopyFolder::Make() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return Failure{"no temporary folder: " + ec.message()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path candidate = base / RandomName();
    // create_directory reports false for a name that is already there: such
    // a folder is never used, whoever made it.
    if (std::filesystem::create_directory(candidate, ec)) {
      // Reported before the permissions are touched, so the watcher already knows the folder if
      // the run ends in between.
      if (watch_) watch_(files::Utf8FromPath(candidate), true);
      // Standard input may carry an image nobody else should read: a folder
      // that cannot be made the owner's alone is not used.
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                   ec);
      if (ec) {
        std::error_code ignored;
        std::filesystem::remove(candidate, ignored);
        if (watch_) watch_(files::Utf8FromPath(candidate), false);
        return Failure{"cannot make the temporary folder " + files::Utf8FromPath(candidate) +
                       " private: " + ec.message()};
      }
      path_ = candidate;
      return {};
    }
    if (ec) return Failure{"cannot create a temporary folder in " + files::Utf8FromPath(base) + ": " + ec.message()};
  }
  return Failure{"cannot create a temporary folder in " + files::Utf8FromPath(base)};
}

std::string StreamCopyFolder::Path() const {
  return path_.empty() ? std::string() : files::Utf8FromPath(path_);
}

std::string StreamCopyFolder::File(const std::string& name) const {
  return files::Utf8FromPath(path_ / name);
}

Status CopyToStandardOutput(const std::string& path) {
  const Result<files::File> opened = files::OpenForReading(path);
  if (!opened) return opened.Error();
  std::FILE* in = opened->get();
  std::array<char, ChunkSize> chunk;
  for (;;) {
    // Cleared first because a failing fread or fwrite need not set errno: a stale value would name
    // the wrong cause, while zero makes Reason use its general text.
    errno = 0;
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
    if (got > 0 && std::fwrite(chunk.data(), 1, got, stdout) != got) return Failure{Reason(errno)};
    // A short read means the end of the file or an error, and ferror tells them apart. A
    // 100000-byte file comes as 65536 and then 34464 bytes, which ends the loop.
    if (got < chunk.size()) {
      if (std::ferror(in)) return Failure{Reason(errno)};
      break;
    }
  }
  errno = 0;
  // stdout is buffered, so a write error may show up only at this flush.
  if (std::fflush(stdout) != 0) return Failure{Reason(errno)};
  return {};
}

}  // namespace vestrel::cli
