#include "line/production_line.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vestrel {

namespace {

struct Unit {
  std::size_t Number = 0;
  ChipInfo Chip;
  std::thread Thread;
  std::atomic<bool> Finished{false};
  bool Ok = false;
  bool Left = false;         // the chip left the bus after it was taken
  std::uint64_t HeldMs = 0;  // a failed unit's report waits this long for the chip to leave
};

}  // namespace

LineSummary RunLine(ChipWatch& watch, LineWorker& worker, const LineSettings& settings) {
  LineSummary summary;
  std::vector<std::unique_ptr<Unit>> units;  // taken and not yet reported
  std::set<std::string> waitingForUnplug;    // ended while still plugged in

  auto stopping = [&] {
    return (settings.Stop != nullptr && settings.Stop->Cancelled()) ||
           (settings.Count != 0 && summary.Taken >= settings.Count);
  };
  auto busy = [&](const std::string& serial) {
    return std::any_of(units.begin(), units.end(), [&](const auto& u) { return u->Chip.Serial == serial; });
  };
  auto report = [&](Unit& unit) {
    unit.Thread.join();
    worker.Report(unit.Number, unit.Chip, unit.Ok, unit.Left && !unit.Ok);
    ++(unit.Ok ? summary.Done : summary.Failed);
    if (!unit.Left) waitingForUnplug.insert(unit.Chip.Serial);
  };

  for (;;) {
    // Reports that are due, in the order the units were taken.
    for (auto it = units.begin(); it != units.end();) {
      Unit& unit = **it;
      const bool due = unit.Finished.load() && (unit.Ok || unit.Left || unit.HeldMs >= settings.UnplugGraceMs ||
                                                (settings.Stop != nullptr && settings.Stop->Cancelled()));
      if (!due) {
        ++it;
        continue;
      }
      report(unit);
      it = units.erase(it);
    }
    if (stopping() && units.empty()) break;

    watch.SetBusy(std::any_of(units.begin(), units.end(), [](const auto& u) { return !u->Finished.load(); }));
    const auto event = watch.Next(settings.WaitMs);
    if (!event) {
      for (auto& unit : units)
        if (unit->Finished.load() && !unit->Ok) unit->HeldMs += settings.WaitMs;
      continue;
    }
    const std::string& serial = event->Chip.Serial;
    if (event->Kind == ChipEventKind::Left) {
      waitingForUnplug.erase(serial);
      for (auto& unit : units)
        if (unit->Chip.Serial == serial) unit->Left = true;
      continue;
    }
    if (stopping() || busy(serial) || waitingForUnplug.count(serial) != 0) continue;
    auto unit = std::make_unique<Unit>();
    unit->Number = ++summary.Taken;
    unit->Chip = event->Chip;
    Unit* u = unit.get();
    u->Thread = std::thread([u, &worker, &watch] {
      u->Ok = worker.Work(u->Number, u->Chip);
      u->Finished.store(true);
      watch.Wake();
    });
    units.push_back(std::move(unit));
  }
  return summary;
}

}  // namespace vestrel
