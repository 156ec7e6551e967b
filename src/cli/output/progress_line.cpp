#include "cli/output/progress_line.h"

#include <algorithm>
#include <cmath>

namespace vestrel::cli {

namespace {

std::string Clock(double seconds) {
  const auto total = static_cast<std::int64_t>(std::lround(seconds));
  const std::int64_t minutes = total / 60;
  const std::int64_t rest = total % 60;
  return std::to_string(minutes) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

}  // namespace

std::string FormatProgress(const ProgressState& state) {
  const std::int64_t maximum = std::max<std::int64_t>(state.Maximum, 0);
  const std::int64_t position = std::clamp<std::int64_t>(state.Position, 0, maximum);
  const int percent = maximum > 0 ? static_cast<int>(position * 100 / maximum) : 0;
  std::string eta = "--:--";
  // Half a second and one percent in, the rate says something.
  if (position > 0 && state.ElapsedSeconds >= 0.5 && position * 100 >= maximum) {
    const double rate = static_cast<double>(position) / state.ElapsedSeconds;
    eta = Clock(static_cast<double>(maximum - position) / rate);
  }
  std::string line = state.Step;
  if (!line.empty()) line += "  ";
  line += (percent < 10    ? "  "
           : percent < 100 ? " "
                           : "") +
          std::to_string(percent) + "%  " + std::to_string(position) + "/" + std::to_string(maximum) + " B  ETA " + eta;
  return line;
}

}  // namespace vestrel::cli
