#pragma once
// The text of the terminal's progress line: step, percent, bytes and the
// estimated time left.

#include <cstdint>
#include <string>

namespace vestrel::cli {

struct ProgressState {
  std::string Step;           // the status text of the running step
  std::int64_t Position = 0;  // bytes moved so far (all devices together)
  std::int64_t Maximum = 0;   // bytes expected
  double ElapsedSeconds = 0;  // since the first byte counted
};

// "Загрузка программы  42%  26112/61968 B  ETA 0:07"; the ETA reads "--:--"
// until enough has moved to estimate it.
std::string FormatProgress(const ProgressState& state);

}  // namespace vestrel::cli
