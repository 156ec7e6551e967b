// Choosing the chips and running on one or several: each opened, probed,
// worked on and left with the disconnect command.

#include "runs/device_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "backends/sim/loaders.h"
#include "backends/sim/sim_backend.h"

namespace vestrel {
namespace {

constexpr std::uint8_t kVersion = 0x20;
constexpr std::uint8_t kDisconnect = 0x22;

sim::SimBackend TwoChips() {
  sim::SimBackendConfig config;
  config.Loaders = {sim::BlockLoader(), sim::ImageLoader()};
  return sim::SimBackend(config);
}

std::vector<std::uint8_t> Commands(sim::SimChip& chip) {
  std::vector<std::uint8_t> commands;
  for (const auto& r : chip.Loader().Requests())
    if (r.size() > 1) commands.push_back(r[1]);
  return commands;
}

TEST(ChooseTargets, SerialAloneAllEveryChipElseTheFirstLabelledBySerial) {
  sim::SimBackend backend = TwoChips();

  const Result<std::vector<DeviceTarget>> named = ChooseTargets(backend, "X1", true);
  ASSERT_TRUE(named.Ok()) << named.Reason();
  ASSERT_EQ(named->size(), 1u);
  EXPECT_EQ((*named)[0].OpenSerial, "X1");
  EXPECT_EQ((*named)[0].DisplaySerial, "X1");

  const Result<std::vector<DeviceTarget>> every = ChooseTargets(backend, "", true);
  ASSERT_TRUE(every.Ok()) << every.Reason();
  ASSERT_EQ(every->size(), 2u);
  EXPECT_EQ((*every)[0].OpenSerial, "SIM00001");
  EXPECT_EQ((*every)[1].OpenSerial, "SIM00002");

  const Result<std::vector<DeviceTarget>> first = ChooseTargets(backend, "", false);
  ASSERT_TRUE(first.Ok()) << first.Reason();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].OpenSerial, "");  // the first chip, whichever it is
  EXPECT_EQ((*first)[0].DisplaySerial, "SIM00001");
}

TEST(ChooseTargets, AllWithNoChipSaysSo) {
  sim::SimBackendConfig config;
  config.Loaders.clear();
  sim::SimBackend backend(config);
  const Result<std::vector<DeviceTarget>> none = ChooseTargets(backend, "", true);
  EXPECT_FALSE(none.Ok());
  EXPECT_EQ(none.Reason(), "no chip described \"USB TBP-572\" found");
}

TEST(RunOnDevices, EachChipIsOpenedProbedWorkedOnAndDisconnected) {
  sim::SimBackend backend = TwoChips();
  const std::vector<DeviceTarget> targets{{"SIM00001", "SIM00001"}, {"SIM00002", "SIM00002"}};
  CancelToken token;
  DeviceSettings settings;
  settings.Cancel = &token;
  settings.LatencyMs = 3;

  std::mutex lock;
  std::vector<std::size_t> prepared;
  std::vector<std::pair<std::size_t, int>> worked;  // slot, version the work saw
  const auto startups = RunOnDevices(
      backend, targets, settings,
      [&](std::size_t slot, Device& device) {
        EXPECT_EQ(device.Cancel, &token);
        prepared.push_back(slot);
      },
      [&](DeviceRun& run) {
        EXPECT_TRUE(run.Startup.Done());
        EXPECT_EQ(&run.Target, &targets[run.Slot]);
        const std::scoped_lock hold(lock);
        worked.emplace_back(run.Slot, run.Unit.CurrentHeader.Version);
      });

  EXPECT_EQ(prepared, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(startups.size(), 2u);
  EXPECT_EQ(startups[0].Startup.Version, std::optional<std::uint8_t>(11));
  EXPECT_EQ(startups[1].Startup.Version, std::optional<std::uint8_t>(12));
  EXPECT_EQ(startups[0].PortReason, "");
  std::sort(worked.begin(), worked.end());
  EXPECT_EQ(worked, (std::vector<std::pair<std::size_t, int>>{{0, 11}, {1, 12}}));
  for (const auto& chip : backend.Chips()) {
    const auto commands = Commands(*chip);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), kVersion);
    EXPECT_EQ(commands.back(), kDisconnect);
    EXPECT_FALSE(chip->IsOpen());
    const auto& calls = chip->Calls();
    const auto latency =
        std::find_if(calls.begin(), calls.end(), [](const sim::PortCall& c) { return c.Name == "FT_SetLatencyTimer"; });
    ASSERT_NE(latency, calls.end());
    EXPECT_EQ(latency->A, 3u);
  }
}

// ... and carries the port's reason, which the operator's text does not.
TEST(RunOnDevices, AChipThatCannotBeOpenedGetsNoWork) {
  sim::SimBackend backend = TwoChips();
  bool worked = false;
  const DeviceStart start = RunOnDevice(backend, DeviceTarget{"NOSUCH", "NOSUCH"}, 0, DeviceSettings{}, nullptr,
                                        [&](DeviceRun&) { worked = true; });
  EXPECT_FALSE(worked);
  EXPECT_EQ(start.Startup.Kind, OutcomeKind::DeviceFailed);
  EXPECT_EQ(start.Startup.Step, Step::OpenLink);
  EXPECT_EQ(start.PortReason, "no simulated chip with that serial number");
  for (const auto& chip : backend.Chips()) EXPECT_TRUE(Commands(*chip).empty());
}

}  // namespace
}  // namespace vestrel
