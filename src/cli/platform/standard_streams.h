#pragma once
// "-" as a file name: standard input for the files a command reads (upload,
// verify, inspect; read once into memory, command_support.h) and standard
// output for the image that read writes. The read-back saves to a named
// file, so that image passes through a private folder of our own under the
// system's temporary folder, removed at the end.

#include <filesystem>
#include <functional>
#include <string>

#include "result/result.h"

namespace vestrel::cli {

inline bool IsStandardStream(const std::string& name) {
  return name == "-";
}

// Told of a scratch file or folder: (path, true) the moment it exists,
// (path, false) once it has gone.
using ScratchWatch = std::function<void(const std::string& path, bool exists)>;

// A folder that only this run creates (it never takes one that exists),
// removed with everything in it when the object goes.
class StreamCopyFolder {
 public:
  explicit StreamCopyFolder(ScratchWatch watch = {}) : watch_(std::move(watch)) {}
  ~StreamCopyFolder();
  StreamCopyFolder(const StreamCopyFolder&) = delete;
  StreamCopyFolder& operator=(const StreamCopyFolder&) = delete;

  Status Make();
  // A file in the folder, as UTF-8 text.
  std::string File(const std::string& name) const;
  // The folder, as UTF-8 text; empty until made.
  std::string Path() const;

 private:
  ScratchWatch watch_;
  std::filesystem::path path_;
};

// Copies the file at `path` to standard output and flushes it.
Status CopyToStandardOutput(const std::string& path);

}  // namespace vestrel::cli
