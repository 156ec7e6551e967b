/*
 * Keeps a mutex-guarded list of UTF-8 paths and deletes what they name in one sweep.
 */
#include "cli/platform/scratch_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "files/file_system.h"

namespace vestrel::cli {

void ScratchPaths::Add(const std::string& utf8Path) {
  std::lock_guard lock(mutex_);
  paths_.push_back(utf8Path);
}

void ScratchPaths::Forget(const std::string& utf8Path) {
  std::lock_guard lock(mutex_);
  std::erase(paths_, utf8Path);
}

void ScratchPaths::RemoveAll() {
  std::lock_guard lock(mutex_);
  for (const std::string& path : paths_) {
    // Each path gets its own error code, so one that cannot be deleted does not stop the rest.
    std::error_code ec;
    std::filesystem::remove_all(files::PathFromUtf8(path), ec);
  }
}

}  // namespace vestrel::cli
