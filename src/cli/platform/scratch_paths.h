#pragma once
// The scratch files and folders of a run, removed when a second
// interruption ends the process at once.

#include <mutex>
#include <string>
#include <vector>

namespace vestrel::cli {

class ScratchPaths {
 public:
  void Add(const std::string& utf8Path);
  // A path that has gone or become the user's file: no longer removed.
  void Forget(const std::string& utf8Path);
  // Removes every path added (folders with what they hold); errors are
  // ignored, the process is about to end.
  void RemoveAll();

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

}  // namespace vestrel::cli
