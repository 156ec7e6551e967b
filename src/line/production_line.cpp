#include "line/production_line.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vestrel {

namespace {

struct Unit {
  std::size_t Number = 0;
  ChipInfo Chip;
  std::thread Thread;
  std::atomic<bool> Finished{false};
  bool Ok = false;
  bool Left = false;  // the chip left the bus after it was taken
  // It came back (a bounce of the contacts, a re-plug) before the unit was
  // reported, and has not left again: taken again once the unit is reported.
  std::optional<ChipInfo> Back;
  // When the line first saw a failed unit finished, on the watch's clock:
  // its report waits for the chip to leave until the grace has passed.
  std::optional<std::uint64_t> FailedSeenAtMs;
};

// Chips are told apart by their keys: serial number, else USB location.
using UnplugKey = std::pair<std::string, std::string>;

UnplugKey UnplugKeyOf(const ChipInfo& chip) {
  const ChipKey key = KeyOf(chip);
  return std::make_pair(key.Serial, key.Location);
}

// One run of the line. Each round of its loop: a look at the stop request,
// the reports that are due, the chips that came back while their unit was
// on, the end once nothing more is to be taken, then one event of the bus.
class Line {
 public:
  Line(ChipWatch& watch, LineWorker& worker, const LineSettings& settings)
      : watch_(watch), worker_(worker), settings_(settings) {}

  LineSummary Run() {
    for (;;) {
      static_cast<void>(StopRequested());
      std::vector<ChipInfo> returned;
      const std::uint64_t graceLeftMs = ReportDue(returned);
      TakeReturned(returned);
      if (Stopping() && units_.empty()) {
        DeclineLate();
        break;
      }
      watch_.SetBusy(AnyWorking());
      if (const auto event = watch_.Next(static_cast<std::uint32_t>(graceLeftMs))) OnEvent(*event);
    }
    return summary_;
  }

 private:
  // The worker hears of a stop request once, whenever the line first sees
  // it: a request that comes between two looks is never passed over.
  bool StopRequested() {
    const bool requested = settings_.Stop != nullptr && settings_.Stop->Cancelled();
    if (requested && !stopSeen_) {
      stopSeen_ = true;
      worker_.Stopping(units_.size());
    }
    return requested;
  }

  bool Stopping() {
    return StopRequested() || (settings_.Count != 0 && summary_.Taken >= settings_.Count) || !worker_.TakesMore();
  }

  bool InSockets(const ChipInfo& chip) const {
    return settings_.Sockets.empty() ||
           std::find(settings_.Sockets.begin(), settings_.Sockets.end(), chip.Location) != settings_.Sockets.end();
  }

  bool Busy(const ChipInfo& chip) const {
    return std::any_of(units_.begin(), units_.end(), [&](const auto& u) { return KeyOf(u->Chip) == KeyOf(chip); });
  }

  bool AnyWorking() const {
    return std::any_of(units_.begin(), units_.end(), [](const auto& u) { return !u->Finished.load(); });
  }

  void Take(const ChipInfo& chip) {
    auto unit = std::make_unique<Unit>();
    unit->Number = ++summary_.Taken;
    unit->Chip = chip;
    worker_.Taken(unit->Number, chip);
    Unit* u = unit.get();
    u->Thread = std::thread([u, &worker = worker_, &watch = watch_] {
      u->Ok = worker.Work(u->Number, u->Chip);
      u->Finished.store(true);
      watch.Wake();
    });
    units_.push_back(std::move(unit));
  }

  void Report(Unit& unit) {
    unit.Thread.join();
    worker_.Report(unit.Number, unit.Chip, unit.Ok, unit.Left && !unit.Ok);
    ++(unit.Ok ? summary_.Done : summary_.Failed);
    if (!unit.Left) waitingForUnplug_.insert(UnplugKeyOf(unit.Chip));
  }

  // Whether `unit`'s report is due at `nowMs`: a failed unit's waits for
  // its chip to leave until the grace has passed (or a stop request);
  // `graceLeftMs` comes down to the grace it still has.
  bool Due(Unit& unit, std::uint64_t nowMs, std::uint64_t& graceLeftMs) const {
    const bool finished = unit.Finished.load();
    if (finished && !unit.Ok && !unit.FailedSeenAtMs) unit.FailedSeenAtMs = nowMs;
    const std::uint64_t heldMs = unit.FailedSeenAtMs ? nowMs - *unit.FailedSeenAtMs : 0;
    const bool due = finished && (unit.Ok || unit.Left || heldMs >= settings_.UnplugGraceMs ||
                                  (settings_.Stop != nullptr && settings_.Stop->Cancelled()));
    if (!due && unit.FailedSeenAtMs)
      graceLeftMs = std::min<std::uint64_t>(graceLeftMs, settings_.UnplugGraceMs - heldMs);
    return due;
  }

  // Reports the units that are due, in the order they were taken; the chips
  // that came back while theirs was on go to `returned`. The wait for the
  // next event: the shortest grace still running.
  std::uint64_t ReportDue(std::vector<ChipInfo>& returned) {
    const std::uint64_t nowMs = watch_.NowMs();
    std::uint64_t graceLeftMs = settings_.WaitMs;
    for (auto it = units_.begin(); it != units_.end();) {
      Unit& unit = **it;
      if (!Due(unit, nowMs, graceLeftMs)) {
        ++it;
        continue;
      }
      Report(unit);
      if (unit.Back) returned.push_back(*unit.Back);
      it = units_.erase(it);
    }
    return graceLeftMs;
  }

  void TakeReturned(const std::vector<ChipInfo>& returned) {
    for (const ChipInfo& chip : returned) {
      if (Stopping())
        worker_.Declined(chip);
      else
        Take(chip);
    }
  }

  // Chips the watch already holds are told they were not taken before the
  // line ends, however fast the last units went.
  void DeclineLate() {
    watch_.SetBusy(false);
    while (const auto late = watch_.Next(0)) {
      if (late->Kind == ChipEventKind::Arrived && InSockets(late->Chip) &&
          waitingForUnplug_.count(UnplugKeyOf(late->Chip)) == 0)
        worker_.Declined(late->Chip);
    }
  }

  void OnEvent(const ChipEvent& event) {
    if (!InSockets(event.Chip)) return;
    if (event.Kind == ChipEventKind::Left)
      OnLeft(event.Chip);
    else
      OnArrived(event.Chip);
  }

  void OnLeft(const ChipInfo& chip) {
    waitingForUnplug_.erase(UnplugKeyOf(chip));
    for (auto& unit : units_)
      if (KeyOf(unit->Chip) == KeyOf(chip)) {
        unit->Left = true;
        unit->Back.reset();
      }
  }

  void OnArrived(const ChipInfo& chip) {
    if (waitingForUnplug_.count(UnplugKeyOf(chip)) != 0) return;
    if (Stopping()) {
      worker_.Declined(chip);
      return;
    }
    if (Busy(chip)) {
      // Back while its unit is still on: the board is taken again once that
      // unit is reported, never dropped.
      for (auto& unit : units_)
        if (KeyOf(unit->Chip) == KeyOf(chip) && unit->Left) unit->Back = chip;
      return;
    }
    Take(chip);
  }

  ChipWatch& watch_;
  LineWorker& worker_;
  const LineSettings& settings_;
  LineSummary summary_;
  std::vector<std::unique_ptr<Unit>> units_;  // taken and not yet reported
  std::set<UnplugKey> waitingForUnplug_;      // ended while still plugged in
  bool stopSeen_ = false;
};

}  // namespace

LineSummary RunLine(ChipWatch& watch, LineWorker& worker, const LineSettings& settings) {
  return Line(watch, worker, settings).Run();
}

}  // namespace vestrel
