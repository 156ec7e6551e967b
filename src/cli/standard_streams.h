#pragma once
// "-" as a file name: standard input for the files a command reads (upload,
// verify, inspect) and standard output for the image that read writes. The
// procedures work on named files, so the bytes pass through a private
// folder of our own under the system's temporary folder, removed at the end.

#include <filesystem>
#include <string>

namespace vestrel::cli {

inline bool IsStandardStream(const std::string& name) {
  return name == "-";
}

// A folder that only this run creates (it never takes one that exists),
// removed with everything in it when the object goes.
class StreamCopyFolder {
 public:
  StreamCopyFolder() = default;
  ~StreamCopyFolder();
  StreamCopyFolder(const StreamCopyFolder&) = delete;
  StreamCopyFolder& operator=(const StreamCopyFolder&) = delete;

  bool Make(std::string* error);
  // A file in the folder, as UTF-8 text.
  std::string File(const std::string& name) const;
  // The folder, as UTF-8 text; empty until made.
  std::string Path() const;

 private:
  std::filesystem::path path_;
};

// Copies all of standard input into `path` (a new file). False, with the
// reason, when it cannot be read or written.
bool SpoolStandardInput(const std::string& path, std::string* error);

// Copies the file at `path` to standard output and flushes it.
bool CopyToStandardOutput(const std::string& path, std::string* error);

}  // namespace vestrel::cli
