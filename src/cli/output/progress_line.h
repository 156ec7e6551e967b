#pragma once
// The text of the terminal's progress line: step, percent, bytes and the
// estimated time left.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Characters a terminal shows for UTF-8 text (every byte but the
// continuation bytes).
std::size_t TextColumns(const std::string& utf8);

// One unit in flight on a production line.
struct UnitProgress {
  std::string Label;  // "TBP00041 at 1-4.2"
  std::string Step;   // the status text of its running step; empty before the first
  std::int64_t Position = 0;
  std::int64_t Maximum = 0;
};

// The production line's live view, one line of at most `columns` - 1
// characters (a full line would wrap on some terminals): "2 in progress:
// TBP00041 at 1-4.1 Загрузка программы 42% | TBP00042 at 1-4.2 Стирание  7%";
// cut with "…" when the terminal is narrower.
std::string FormatUnits(const std::vector<UnitProgress>& units, std::size_t columns);

}  // namespace vestrel::cli
