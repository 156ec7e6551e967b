/*
 * Lays out the progress line's text and writes nothing itself. FormatProgress gives one run's
 * percentage, bytes and ETA; FormatUnits lists the units in flight and cuts the list to the
 * terminal's width. Both clamp the position to 0..maximum, so the percentage stays within 0 to
 * 100. Widths are counted in UTF-8 characters, not bytes.
 */
#include "cli/output/progress_line.h"

#include <algorithm>
#include <cmath>

namespace vestrel::cli {

namespace {

std::string Clock(double seconds) {
  const auto total = static_cast<std::int64_t>(std::lround(seconds));
  // Minutes are not folded into hours: 3725 seconds read "62:05".
  const std::int64_t minutes = total / 60;
  const std::int64_t rest = total % 60;
  return std::to_string(minutes) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// The first `columns` characters of `utf8`, never a sequence cut in two.
std::string FirstColumns(const std::string& utf8, std::size_t columns) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // A byte of the form 10xxxxxx continues a character. Cutting only at a lead byte keeps "é"
    // whole: two columns of "aéb" give "aé".
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (seen++ == columns) return utf8.substr(0, i);
  }
  return utf8;
}

}  // namespace

std::size_t TextColumns(const std::string& utf8) {
  std::size_t n = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string FormatUnits(const std::vector<UnitProgress>& units, std::size_t columns) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the
  // temporaries of `a + b` here.
  std::string line = std::to_string(units.size());
  line.append(" in progress");
  for (std::size_t i = 0; i < units.size(); ++i) {
    const UnitProgress& unit = units[i];
    line.append(i == 0 ? ": " : " | ");
    line.append(unit.Label);
    if (unit.Step.empty()) continue;
    const std::int64_t maximum = std::max<std::int64_t>(unit.Maximum, 0);
    const std::int64_t position = std::clamp<std::int64_t>(unit.Position, 0, maximum);
    line.push_back(' ');
    line.append(unit.Step);
    if (maximum > 0) {
      line.push_back(' ');
      line.append(std::to_string(position * 100 / maximum));
      line.push_back('%');
    }
  }
  // One column stays free, so the line does not wrap where a carriage return could no longer
  // overwrite it. At 80 columns the room is 79: a longer line keeps 78 characters and gets the
  // ellipsis.
  const std::size_t room = columns > 1 ? columns - 1 : 0;
  if (TextColumns(line) <= room) return line;
  if (room == 0) return {};
  std::string cut = FirstColumns(line, room - 1);
  cut.append("…");
  return cut;
}

std::string FormatProgress(const ProgressState& state) {
  const std::int64_t maximum = std::max<std::int64_t>(state.Maximum, 0);
  const std::int64_t position = std::clamp<std::int64_t>(state.Position, 0, maximum);
  const int percent = maximum > 0 ? static_cast<int>(position * 100 / maximum) : 0;
  std::string eta = "--:--";
  // Half a second and one percent in, the rate says something.
  if (position > 0 && state.ElapsedSeconds >= 0.5 && position * 100 >= maximum) {
    // A position above zero keeps the rate from being zero. 200 of 1000 bytes in 2 seconds is 100
    // a second, so the 800 left give "0:08".
    const double rate = static_cast<double>(position) / state.ElapsedSeconds;
    eta = Clock(static_cast<double>(maximum - position) / rate);
  }
  std::string line = state.Step;
  if (!line.empty()) line += "  ";
  // Pads the percentage to three places, so the figures after it do not shift on reaching 10 or
  // 100.
  line += (percent < 10    ? "  "
           : percent < 100 ? " "
                           : "") +
          std::to_string(percent) + "%  " + std::to_string(position) + "/" + std::to_string(maximum) + " B  ETA " + eta;
  return line;
}

}  // namespace vestrel::cli
