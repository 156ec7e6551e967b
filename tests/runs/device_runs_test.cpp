// Choosing the chips and running on one or several: each opened, probed,
// worked on and left with the disconnect command.

#include "runs/device_runs.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/sim/loaders.h"
#include "backends/sim/sim_backend.h"

namespace vestrel {
namespace {

// Compared with the second byte of the requests a simulated loader logged. The tests below expect
// the version request first and the disconnect request last on a chip that was worked on.
constexpr std::uint8_t VersionCommand = 0x20;
constexpr std::uint8_t DisconnectCommand = 0x22;

// The two chips answer the start-up probe differently, version 11 for the block loader and 12 for
// the image loader, so a test can tell which chip a slot reached. No serial numbers are set here;
// the tests find the chips as SIM00001 and SIM00002, in this order.
sim::SimBackend TwoChips() {
  sim::SimBackendConfig config;
  config.Loaders = {sim::BlockLoader(), sim::ImageLoader()};
  return sim::SimBackend(config);
}

// Takes the command byte, at index 1, from each logged request, in the order the loader received
// them. An empty result means that no request with a command byte got through.
std::vector<std::uint8_t> Commands(sim::SimChip& chip) {
  std::vector<std::uint8_t> commands;
  for (const auto& r : chip.Loader().Requests())
    if (r.size() > 1) commands.push_back(r[1]);
  return commands;
}

TEST(ChooseTargets, SerialAloneAllEveryChipElseTheFirstLabelledBySerial) {
  sim::SimBackend backend = TwoChips();

  // A serial number wins over the request for all chips. Neither simulated chip is called X1, yet
  // the choice succeeds: whether the chip is there only shows when it is opened.
  const Result<std::vector<DeviceTarget>> named = ChooseTargets(backend, "X1", true);
  ASSERT_TRUE(named.Ok()) << named.Reason();
  ASSERT_EQ(named->size(), 1u);
  EXPECT_EQ((*named)[0].Open, SerialKey("X1"));
  EXPECT_EQ((*named)[0].DisplaySerial, "X1");

  const Result<std::vector<DeviceTarget>> every = ChooseTargets(backend, "", true);
  ASSERT_TRUE(every.Ok()) << every.Reason();
  ASSERT_EQ(every->size(), 2u);
  EXPECT_EQ((*every)[0].Open, SerialKey("SIM00001"));
  EXPECT_EQ((*every)[1].Open, SerialKey("SIM00002"));

  const Result<std::vector<DeviceTarget>> first = ChooseTargets(backend, "", false);
  ASSERT_TRUE(first.Ok()) << first.Reason();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].Open, SerialKey("SIM00001"));  // the chip the label names
  EXPECT_EQ((*first)[0].DisplaySerial, "SIM00001");
}

TEST(ChooseTargets, AllWithNoChipSaysSo) {
  sim::SimBackendConfig config;
  // Emptied explicitly, so the test does not rest on what a default configuration holds.
  config.Loaders.clear();
  sim::SimBackend backend(config);
  const Result<std::vector<DeviceTarget>> none = ChooseTargets(backend, "", true);
  EXPECT_FALSE(none.Ok());
  EXPECT_EQ(none.Reason(), "no chip described \"USB TBP-572\" found");
}

sim::SimBackendConfig Chips(std::vector<std::string> serials) {
  sim::SimBackendConfig config;
  // The size must be read before the next line moves the serial numbers away. One block loader is
  // made for each of them, so an empty serial number still stands for a chip.
  config.Loaders = std::vector<sim::LoaderConfig>(serials.size(), sim::BlockLoader());
  config.Serials = std::move(serials);
  return config;
}

TEST(ChooseTargets, ChipsThatShareASerialNumberAreRefusedByNameBeforeAnyWork) {
  struct Case {
    std::vector<std::string> Serials;
    const char* Reason;
  };
  // Places count from one in configuration order: with A, B, A the shared number is reported at
  // sim-1 and sim-3, and B is not mentioned. Two shared numbers are both named in one message. A
  // lone chip without a number is refused as well.
  const Case cases[] = {
      {{"A", "B", "A"},
       "--all: chips that share a serial number cannot be told apart: \"A\" (2 chips, at sim-1, sim-3)"},
      {{"A", "A", "B", "B"},
       "--all: chips that share a serial number cannot be told apart: \"A\" (2 chips, at sim-1, sim-2); \"B\" (2 "
       "chips, at sim-3, sim-4)"},
      {{"A", ""}, "--all: a chip without a serial number cannot be told apart from the others (at sim-2)"},
  };
  for (const Case& c : cases) {
    sim::SimBackend backend(Chips(c.Serials));
    const Result<std::vector<DeviceTarget>> chosen = ChooseTargets(backend, "", true);
    ASSERT_FALSE(chosen.Ok()) << c.Reason;
    EXPECT_EQ(chosen.Reason(), c.Reason);
  }
}

// The one chip of a run is the chip listed first, opened by the key it was
// listed with and named after it.
TEST(ChooseTargets, TheFirstChipIsOpenedByItsListedKeyAndNamedAfterIt) {
  struct Case {
    std::vector<std::string> Serials;
    // The key and the shown serial number are checked apart, because they can differ: with A, A
    // the chip is opened as sim-1 but still shown as A.
    ChipKey Open;
    const char* Display;
  };
  const Case cases[] = {
      {{"A", "B"}, SerialKey("A"), "A"},
      {{"", "B"}, LocationKey("sim-1"), ""},    // no serial number: by its place
      {{"A", "A"}, LocationKey("sim-1"), "A"},  // another carries its serial number
  };
  for (const Case& c : cases) {
    sim::SimBackend backend(Chips(c.Serials));
    const Result<std::vector<DeviceTarget>> chosen = ChooseTargets(backend, "", false);
    ASSERT_TRUE(chosen.Ok()) << chosen.Reason();
    ASSERT_EQ(chosen->size(), 1u);
    EXPECT_EQ(chosen->front().Open, c.Open) << c.Display;
    EXPECT_EQ(chosen->front().DisplaySerial, c.Display);
  }
}

// SIM00001 is not on the bus yet: the chip listed first, and named, is
// SIM00002, and it is the one worked on.
TEST(ChooseTargets, TheChipNamedIsTheChipWorkedOn) {
  sim::SimBackendConfig config = Chips({"SIM00001", "SIM00002"});
  config.Bus = {{60000, 0, true}};
  sim::SimBackend backend(config);
  const Result<std::vector<DeviceTarget>> chosen = ChooseTargets(backend, "", false);
  ASSERT_TRUE(chosen.Ok()) << chosen.Reason();
  ASSERT_EQ(chosen->size(), 1u);
  EXPECT_EQ(chosen->front().DisplaySerial, "SIM00002");
  bool worked = false;
  const DeviceStart start =
      RunOnDevice(backend, chosen->front(), 0, DeviceSettings{}, nullptr, [&](DeviceRun&) { worked = true; });
  EXPECT_TRUE(worked) << start.PortReason;
  // The list keeps configuration order and includes the chip that is not on the bus, so index 0 is
  // SIM00001. It must not have seen a single port call, not even an attempt to open it.
  EXPECT_TRUE(backend.Chips()[0]->Calls().empty());
  EXPECT_FALSE(Commands(*backend.Chips()[1]).empty());
}

TEST(RunOnDevices, AChipWithoutASerialNumberIsOpenedByItsLocation) {
  sim::SimBackend backend(Chips({"", ""}));
  const DeviceStart start =
      RunOnDevice(backend, DeviceTarget{LocationKey("sim-2"), ""}, 0, DeviceSettings{}, nullptr, [](DeviceRun&) {});
  EXPECT_TRUE(start.Startup.Done()) << start.PortReason;
  EXPECT_TRUE(backend.Chips()[0]->Calls().empty());
  EXPECT_EQ(Commands(*backend.Chips()[1]).front(), VersionCommand);
}

TEST(RunOnDevices, EachChipIsOpenedProbedWorkedOnAndDisconnected) {
  sim::SimBackend backend = TwoChips();
  // The targets must outlive the run, since the work below is checked to receive these very
  // elements and not copies.
  const std::vector<DeviceTarget> targets{{{"SIM00001", {}}, "SIM00001"}, {{"SIM00002", {}}, "SIM00002"}};
  CancelToken token;
  DeviceSettings settings;
  settings.Cancel = &token;
  settings.LatencyMs = 3;

  // Guards the list filled by the work, which may run for several chips at once.
  std::mutex lock;
  std::vector<std::size_t> prepared;
  std::vector<std::pair<std::size_t, int>> worked;  // slot, version the work saw
  const auto startups = RunOnDevices(
      backend, targets, settings,
      [&](std::size_t slot, Device& device) {
        // The settings are already applied to the device when the prepare step sees it.
        EXPECT_EQ(device.Cancel, &token);
        // Added without the lock and compared unsorted below, so the prepare step has to be called
        // for one slot after another, in slot order.
        prepared.push_back(slot);
      },
      [&](DeviceRun& run) {
        EXPECT_TRUE(run.Startup.Done());
        EXPECT_EQ(&run.Target, &targets[run.Slot]);
        const std::scoped_lock hold(lock);
        // The version is already in the header here, because the probe comes before the work.
        worked.emplace_back(run.Slot, run.Unit.CurrentHeader.Version);
      });

  EXPECT_EQ(prepared, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(startups.size(), 2u);
  // Results are placed by slot, whichever chip finishes first.
  EXPECT_EQ(startups[0].Startup.Version(), std::optional<std::uint8_t>(11));
  EXPECT_EQ(startups[1].Startup.Version(), std::optional<std::uint8_t>(12));
  EXPECT_EQ(startups[0].PortReason, "");
  // The chips may finish in either order. Sorting the pairs puts slot 0 first, so that {1, 12},
  // {0, 11} also compares equal to the expected list.
  std::sort(worked.begin(), worked.end());
  EXPECT_EQ(worked, (std::vector<std::pair<std::size_t, int>>{{0, 11}, {1, 12}}));
  for (const auto& chip : backend.Chips()) {
    const auto commands = Commands(*chip);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), VersionCommand);
    EXPECT_EQ(commands.back(), DisconnectCommand);
    EXPECT_FALSE(chip->IsOpen());
    const auto& calls = chip->Calls();
    const auto latency =
        std::find_if(calls.begin(), calls.end(), [](const sim::PortCall& c) { return c.Name == "FT_SetLatencyTimer"; });
    // Stops the test before the iterator is dereferenced if the latency was never set.
    ASSERT_NE(latency, calls.end());
    EXPECT_EQ(latency->A, 3u);
  }
}

// ... and carries the port's reason, which the operator's text does not.
TEST(RunOnDevices, AChipThatCannotBeOpenedGetsNoWork) {
  sim::SimBackend backend = TwoChips();
  bool worked = false;
  // No chip carries this serial number, so opening the link fails and the work is never called.
  const DeviceStart start = RunOnDevice(backend, DeviceTarget{{"NOSUCH", {}}, "NOSUCH"}, 0, DeviceSettings{}, nullptr,
                                        [&](DeviceRun&) { worked = true; });
  EXPECT_FALSE(worked);
  EXPECT_EQ(start.Startup.Kind(), OutcomeKind::DeviceFailed);
  EXPECT_EQ(start.Startup.Step(), Step::OpenLink);
  EXPECT_EQ(start.PortReason, "no simulated chip with that serial number");
  // No request may reach either loader: a failed open must not fall back to another chip.
  for (const auto& chip : backend.Chips()) EXPECT_TRUE(Commands(*chip).empty());
}

}  // namespace
}  // namespace vestrel
