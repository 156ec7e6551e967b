// The production line on simulated chips plugged in and pulled out on the
// bus's virtual clock.

#include "line/production_line.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "backends/sim/loaders.h"
#include "backends/sim/sim_backend.h"
#include "link/commands.h"
#include "link/usbtbp.h"

namespace vestrel {
namespace {

// Asks each unit for its loader version; reports as "SIM00001 ok", "... failed unplugged"
// ("at sim-1 ok" for a chip without a serial number).
class VersionWorker final : public LineWorker {
 public:
  explicit VersionWorker(sim::SimBackend& backend, CancelToken* stopAtFirst = nullptr)
      : backend_(backend), stopAtFirst_(stopAtFirst) {}

  bool Work(std::size_t unit, const ChipInfo& chip) override {
    if (unit == 1 && stopAtFirst_ != nullptr) stopAtFirst_->Cancel();  // Ctrl+C while unit 1 runs
    PortChannel channel = backend_.MakeChannel(KeyOf(chip));
    Usbtbp link(*channel.Port, *channel.Sleeper);
    if (!link.OpenLink()) return false;
    const bool ok = link.ReadLoaderVersion() == rcOk;
    link.CloseLink();
    return ok;
  }
  void Report(std::size_t unit, const ChipInfo& chip, bool ok, bool unplugged) override {
    std::lock_guard lock(mutex_);
    Reports.push_back(std::to_string(unit) + " " + ChipLabel(chip) + (ok ? " ok" : " failed") +
                      (unplugged ? " unplugged" : ""));
  }
  std::vector<std::string> Sorted() const {
    auto sorted = Reports;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  std::vector<std::string> Reports;

 private:
  sim::SimBackend& backend_;
  CancelToken* stopAtFirst_;
  std::mutex mutex_;
};

sim::SimBackendConfig ThreeChips(std::vector<sim::BusChange> bus) {
  sim::SimBackendConfig config;
  config.Loaders = {sim::BlockLoader(), sim::ImageLoader(), sim::BlockLoader()};
  config.Bus = std::move(bus);
  return config;
}

TEST(ProductionLine, TakesEachChipAsItArrivesAndAgainOnlyAfterItWasUnplugged) {
  // SIM00001 and SIM00002 at once; SIM00001 pulled and plugged in again; SIM00003 last.
  sim::SimBackend backend(ThreeChips({{10000, 0, false}, {20000, 0, true}, {30000, 2, true}}));
  const auto watch = backend.WatchChips(DeviceDescription).Value();
  VersionWorker worker(backend);
  LineSettings settings;
  settings.Count = 4;
  const LineSummary summary = RunLine(*watch, worker, settings);
  EXPECT_EQ(summary.Taken, 4u);
  EXPECT_EQ(summary.Done, 4u);
  EXPECT_EQ(summary.Failed, 0u);
  EXPECT_EQ(worker.Sorted(),
            (std::vector<std::string>{"1 SIM00001 ok", "2 SIM00002 ok", "3 SIM00001 ok", "4 SIM00003 ok"}));
  EXPECT_EQ(backend.BusNowMs(), 30000u);
}

// Without serial numbers the chips are told apart, and opened, by where they
// sit: each unit is worked on through its own chip.
TEST(ProductionLine, ChipsWithoutSerialNumbersAreToldApartAndOpenedByTheirLocations) {
  sim::SimBackendConfig config = ThreeChips({{10000, 0, false}, {20000, 0, true}, {30000, 2, true}});
  config.Serials = {"", "", ""};
  sim::SimBackend backend(config);
  const auto watch = backend.WatchChips(DeviceDescription).Value();
  VersionWorker worker(backend);
  LineSettings settings;
  settings.Count = 4;
  // A line that cannot tell the chips apart never sees four units: it is
  // stopped after a while rather than left waiting.
  CancelToken stop;
  settings.Stop = &stop;
  std::promise<void> ended;
  std::thread watchdog([&stop, done = ended.get_future()] {
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) stop.Cancel();
  });
  const LineSummary summary = RunLine(*watch, worker, settings);
  ended.set_value();
  watchdog.join();
  EXPECT_EQ(summary.Done, 4u);
  EXPECT_EQ(worker.Sorted(),
            (std::vector<std::string>{"1 at sim-1 ok", "2 at sim-2 ok", "3 at sim-1 ok", "4 at sim-3 ok"}));
  std::vector<std::size_t> requests;
  for (const auto& chip : backend.Chips()) requests.push_back(chip->Loader().Requests().size());
  EXPECT_EQ(requests, (std::vector<std::size_t>{4, 2, 2})) << "two requests for each unit worked on the chip";
}

TEST(ProductionLine, AFailedUnitSaysWhetherItsChipLeftAndTheOthersGoOn) {
  // SIM00001 drops off the bus at its version request; SIM00002 refuses it
  // and stays plugged in; SIM00003 comes later and is fine.
  sim::SimBackend backend(ThreeChips({{60000, 2, true}}));
  backend.Chips()[0]->Loader().Faults().Add(sim::MakeFault(sim::FaultKind::DropOffBus, cmdGetVersion));
  sim::Fault refusal = sim::MakeFault(sim::FaultKind::Refuse, cmdGetVersion);
  refusal.Code = 7;
  backend.Chips()[1]->Loader().Faults().Add(refusal);
  const auto watch = backend.WatchChips(DeviceDescription).Value();
  VersionWorker worker(backend);
  LineSettings settings;
  settings.Count = 3;
  const LineSummary summary = RunLine(*watch, worker, settings);
  EXPECT_EQ(summary.Done, 1u);
  EXPECT_EQ(summary.Failed, 2u);
  EXPECT_EQ(worker.Sorted(),
            (std::vector<std::string>{"1 SIM00001 failed unplugged", "2 SIM00002 failed", "3 SIM00003 ok"}));
}

TEST(ProductionLine, AStopRequestTakesNoMoreUnitsAndLetsTheOneInProgressFinish) {
  sim::SimBackend backend(ThreeChips({{5000, 1, true}, {5000, 2, true}}));
  CancelToken stop;
  const auto watch = backend.WatchChips(DeviceDescription).Value();
  VersionWorker worker(backend, &stop);
  LineSettings settings;
  settings.Stop = &stop;
  const LineSummary summary = RunLine(*watch, worker, settings);
  EXPECT_EQ(summary.Taken, 1u);
  EXPECT_EQ(worker.Reports, (std::vector<std::string>{"1 SIM00001 ok"}));
  EXPECT_FALSE(summary.CountReached(3));
}

}  // namespace
}  // namespace vestrel
