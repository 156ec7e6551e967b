#pragma once
// --log FILE: the run's records, one JSON object a line, appended. Each
// record is appended whole and kept before Append returns: the file is
// opened for that record (a log renamed away by a rotation is followed by a
// fresh one of the same name), a tail cut short by an earlier crash is ended
// first so that the record starts on a line of its own, the line goes out in
// one write, a regular file is synced to its storage, and a write that fails
// part way is taken back so that the file holds whole lines only.

#include <string>

#include "result/result.h"

namespace vestrel::cli {

class RecordLog {
 public:
  explicit RecordLog(std::string utf8Path) : path_(std::move(utf8Path)) {}

  // Appends `record` (one line, without its line end); the system's reason
  // when it could not be kept whole.
  [[nodiscard]] Status Append(const std::string& record) const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vestrel::cli
