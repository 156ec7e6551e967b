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
  std::size_t number = 0;
  ChipInfo chip;
  std::thread thread;
  std::atomic<bool> finished{false};
  bool ok = false;
  bool left = false;         // the chip left the bus after it was taken
  std::uint64_t heldMs = 0;  // a failed unit's report waits this long for the chip to leave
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
    return std::any_of(units.begin(), units.end(), [&](const auto& u) { return u->chip.serial == serial; });
  };
  auto report = [&](Unit& unit) {
    unit.thread.join();
    worker.Report(unit.number, unit.chip, unit.ok, unit.left && !unit.ok);
    ++(unit.ok ? summary.Done : summary.Failed);
    if (!unit.left) waitingForUnplug.insert(unit.chip.serial);
  };

  for (;;) {
    // Reports that are due, in the order the units were taken.
    for (auto it = units.begin(); it != units.end();) {
      Unit& unit = **it;
      const bool due = unit.finished.load() && (unit.ok || unit.left || unit.heldMs >= settings.UnplugGraceMs ||
                                                (settings.Stop != nullptr && settings.Stop->Cancelled()));
      if (!due) {
        ++it;
        continue;
      }
      report(unit);
      it = units.erase(it);
    }
    if (stopping() && units.empty()) break;

    watch.SetBusy(std::any_of(units.begin(), units.end(), [](const auto& u) { return !u->finished.load(); }));
    const auto event = watch.Next(settings.WaitMs);
    if (!event) {
      for (auto& unit : units)
        if (unit->finished.load() && !unit->ok) unit->heldMs += settings.WaitMs;
      continue;
    }
    const std::string& serial = event->chip.serial;
    if (event->kind == ChipEvent::Kind::Left) {
      waitingForUnplug.erase(serial);
      for (auto& unit : units)
        if (unit->chip.serial == serial) unit->left = true;
      continue;
    }
    if (stopping() || busy(serial) || waitingForUnplug.count(serial) != 0) continue;
    auto unit = std::make_unique<Unit>();
    unit->number = ++summary.Taken;
    unit->chip = event->chip;
    Unit* u = unit.get();
    u->thread = std::thread([u, &worker, &watch] {
      u->ok = worker.Work(u->number, u->chip);
      u->finished.store(true);
      watch.Wake();
    });
    units.push_back(std::move(unit));
  }
  return summary;
}

}  // namespace vestrel
