#pragma once
// A production line: chips are plugged in one after another, each is worked
// on as it arrives (several at once when several are plugged), and a chip is
// taken again only after it has been unplugged, so a unit left plugged is
// never worked on twice. What the work is and how it is reported belongs to
// the caller. Chips are told apart by their keys (serial number, else USB
// location: link/port/chip_info.h). A chip that comes back while its unit
// is still on (a bounce of the contacts) is taken again once that unit has
// been reported.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/port/chip_watch.h"
#include "progress/cancel_token.h"

namespace vestrel {

struct LineSettings {
  std::size_t Count = 0;              // stop after this many units; 0: no limit
  const CancelToken* Stop = nullptr;  // no more units once set; those in progress finish
  std::uint32_t WaitMs = 200;         // one wait for the bus, between looks at Stop
  // How long a failed unit's chip is watched for leaving, on the watch's
  // clock (ChipWatch::NowMs).
  std::uint32_t UnplugGraceMs = 1000;
  // The sockets (USB locations, as ChipInfo::Location) of this line's
  // fixture: a chip elsewhere is left alone. Empty: every chip.
  std::vector<std::string> Sockets;
};

class LineWorker {
 public:
  virtual ~LineWorker() = default;
  // Works on unit `unit` (1, 2, ... in the order taken) on a thread of its
  // own; true when the unit came out well. Every port made for the unit
  // must be gone when it returns.
  virtual bool Work(std::size_t unit, const ChipInfo& chip) = 0;
  // On the line's thread, once for every unit, in the order the reports
  // become due. `unplugged`: the chip left the bus while it was worked on,
  // or, when the work failed, within the grace period after.
  virtual void Report(std::size_t unit, const ChipInfo& chip, bool ok, bool unplugged) = 0;
  // On the line's thread as unit `unit` is taken, before its Work starts.
  virtual void Taken(std::size_t /*unit*/, const ChipInfo& /*chip*/) {}
  // On the line's thread: a chip came that the line does not take because
  // it is ending (the count reached, a stop request, TakesMore false).
  virtual void Declined(const ChipInfo& /*chip*/) {}
  // On the line's thread, once, as soon as the line sees Stop set;
  // `inProgress` units are still to be reported.
  virtual void Stopping(std::size_t /*inProgress*/) {}
  // Asked on the line's thread before each unit is taken: false stops the
  // line as Stop does (those in progress finish and are reported).
  virtual bool TakesMore() { return true; }
};

struct LineSummary {
  std::size_t Taken = 0;
  std::size_t Done = 0;  // reported ok
  std::size_t Failed = 0;
  [[nodiscard]] bool CountReached(std::size_t count) const { return count == 0 || Taken >= count; }
};

// Runs the line until Count units are reported, or until Stop is set and
// the units in progress are reported.
[[nodiscard]] LineSummary RunLine(ChipWatch& watch, LineWorker& worker, const LineSettings& settings);

}  // namespace vestrel
