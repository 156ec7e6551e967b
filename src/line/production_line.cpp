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

}  // namespace

LineSummary RunLine(ChipWatch& watch, LineWorker& worker, const LineSettings& settings) {
  LineSummary summary;
  std::vector<std::unique_ptr<Unit>> units;  // taken and not yet reported
  // Chips are told apart by their keys: serial number, else USB location.
  std::set<std::pair<std::string, std::string>> waitingForUnplug;  // ended while still plugged in
  const auto keyOf = [](const ChipInfo& chip) {
    const ChipKey key = KeyOf(chip);
    return std::make_pair(key.Serial, key.Location);
  };

  // The worker hears of a stop request once, whenever the line first sees
  // it: a request that comes between two looks is never passed over.
  bool stopSeen = false;
  auto stopRequested = [&] {
    const bool requested = settings.Stop != nullptr && settings.Stop->Cancelled();
    if (requested && !stopSeen) {
      stopSeen = true;
      worker.Stopping(units.size());
    }
    return requested;
  };
  auto stopping = [&] {
    return stopRequested() || (settings.Count != 0 && summary.Taken >= settings.Count) || !worker.TakesMore();
  };
  auto inSockets = [&](const ChipInfo& chip) {
    return settings.Sockets.empty() ||
           std::find(settings.Sockets.begin(), settings.Sockets.end(), chip.Location) != settings.Sockets.end();
  };
  auto busy = [&](const ChipInfo& chip) {
    return std::any_of(units.begin(), units.end(), [&](const auto& u) { return KeyOf(u->Chip) == KeyOf(chip); });
  };
  auto take = [&](const ChipInfo& chip) {
    auto unit = std::make_unique<Unit>();
    unit->Number = ++summary.Taken;
    unit->Chip = chip;
    worker.Taken(unit->Number, chip);
    Unit* u = unit.get();
    u->Thread = std::thread([u, &worker, &watch] {
      u->Ok = worker.Work(u->Number, u->Chip);
      u->Finished.store(true);
      watch.Wake();
    });
    units.push_back(std::move(unit));
  };
  auto report = [&](Unit& unit) {
    unit.Thread.join();
    worker.Report(unit.Number, unit.Chip, unit.Ok, unit.Left && !unit.Ok);
    ++(unit.Ok ? summary.Done : summary.Failed);
    if (!unit.Left) waitingForUnplug.insert(keyOf(unit.Chip));
  };

  for (;;) {
    static_cast<void>(stopRequested());
    // Reports that are due, in the order the units were taken.
    const std::uint64_t nowMs = watch.NowMs();
    std::uint64_t graceLeftMs = settings.WaitMs;  // the shortest grace still running
    std::vector<ChipInfo> returned;
    for (auto it = units.begin(); it != units.end();) {
      Unit& unit = **it;
      const bool finished = unit.Finished.load();
      if (finished && !unit.Ok && !unit.FailedSeenAtMs) unit.FailedSeenAtMs = nowMs;
      const std::uint64_t heldMs = unit.FailedSeenAtMs ? nowMs - *unit.FailedSeenAtMs : 0;
      const bool due = finished && (unit.Ok || unit.Left || heldMs >= settings.UnplugGraceMs ||
                                    (settings.Stop != nullptr && settings.Stop->Cancelled()));
      if (!due && unit.FailedSeenAtMs)
        graceLeftMs = std::min<std::uint64_t>(graceLeftMs, settings.UnplugGraceMs - heldMs);
      if (!due) {
        ++it;
        continue;
      }
      report(unit);
      if (unit.Back) returned.push_back(*unit.Back);
      it = units.erase(it);
    }
    for (const ChipInfo& chip : returned) {
      if (stopping())
        worker.Declined(chip);
      else
        take(chip);
    }
    if (stopping() && units.empty()) {
      // Chips the watch already holds are told they were not taken before
      // the line ends, however fast the last units went.
      watch.SetBusy(false);
      while (const auto late = watch.Next(0)) {
        if (late->Kind == ChipEventKind::Arrived && inSockets(late->Chip) &&
            waitingForUnplug.count(keyOf(late->Chip)) == 0)
          worker.Declined(late->Chip);
      }
      break;
    }

    watch.SetBusy(std::any_of(units.begin(), units.end(), [](const auto& u) { return !u->Finished.load(); }));
    const auto event = watch.Next(static_cast<std::uint32_t>(graceLeftMs));
    if (!event) continue;
    const ChipInfo& chip = event->Chip;
    if (!inSockets(chip)) continue;
    if (event->Kind == ChipEventKind::Left) {
      waitingForUnplug.erase(keyOf(chip));
      for (auto& unit : units)
        if (KeyOf(unit->Chip) == KeyOf(chip)) {
          unit->Left = true;
          unit->Back.reset();
        }
      continue;
    }
    if (waitingForUnplug.count(keyOf(chip)) != 0) continue;
    if (stopping()) {
      worker.Declined(chip);
      continue;
    }
    if (busy(chip)) {
      // Back while its unit is still on: the board is taken again once that
      // unit is reported, never dropped.
      for (auto& unit : units)
        if (KeyOf(unit->Chip) == KeyOf(chip) && unit->Left) unit->Back = chip;
      continue;
    }
    take(chip);
  }
  return summary;
}

}  // namespace vestrel
