// The simulated device as a backend: chips, serial numbers, channels.

#include <gtest/gtest.h>

#include "backends/sim/sim_backend.h"
#include "link/usbtbp.h"
#include "sim_link.h"

namespace vestrel::sim::test {
namespace {

// Runs a simulated backend that holds several chips: finds them by description, reaches one
// through a channel by serial number, and watches them come and go on a scripted bus. A channel's
// port and sleeper work on the same chip, and Usbtbp runs its exchanges over that pair. In the
// usual setup the block loader comes first and becomes SIM00001, the image loader second and
// becomes SIM00002, and tests index Chips() in that order.
SimBackendConfig TwoChips() {
  SimBackendConfig config;
  config.Loaders = {BlockLoader(ReplyLead), ImageLoader(ReplyLead)};
  return config;
}

TEST(SimBackend, NumbersItsChipsAndEnumeratesThemByDescription) {
  SimBackend backend(TwoChips());
  const auto chips = backend.Enumerate("USB TBP-572").Value();
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0].Serial, "SIM00001");
  EXPECT_EQ(chips[1].Serial, "SIM00002");
  EXPECT_EQ(chips[1].Description, "USB TBP-572");
  EXPECT_TRUE(backend.Enumerate("USB TBP-573").Value().empty());
  backend.Chips()[0]->DropOffBus();
  ASSERT_EQ(backend.Enumerate("USB TBP-572").Value().size(), 1u);
}

TEST(SimBackend, AChannelReachesTheChipWithItsSerial) {
  SimBackend backend(TwoChips());
  struct Case {
    std::string Serial;
    bool Opens;
    std::uint8_t Version;
  };
  // An empty serial number opens the first chip, so it reports version 11 like SIM00001. The
  // versions 11 and 12 show which chip a channel reached.
  const Case cases[] = {{"SIM00002", true, 12}, {"SIM00001", true, 11}, {"", true, 11}, {"SIM00003", false, 0}};
  for (const auto& c : cases) {
    PortChannel channel = backend.MakeChannel(SerialKey(c.Serial));
    ASSERT_TRUE(channel.Port && channel.Sleeper);
    Usbtbp link(*channel.Port, *channel.Sleeper);
    ASSERT_EQ(link.OpenLink(), c.Opens) << c.Serial;
    if (!c.Opens) {
      EXPECT_EQ(link.ReadLoaderVersion(), rcWriteFailed);
      continue;
    }
    EXPECT_EQ(link.ReadLoaderVersion(), rcOk) << c.Serial;
    EXPECT_EQ(link.DeviceLink.Version, c.Version) << c.Serial;
    link.CloseLink();
  }
}

TEST(SimBackend, ChannelsShareTheChipAndOutliveTheBackend) {
  // Lives outside the block: the channel is made from the backend but first used after the backend
  // is destroyed.
  PortChannel first;
  {
    SimBackend backend(TwoChips());
    first = backend.MakeChannel(SerialKey("SIM00001"));
    PortChannel second = backend.MakeChannel(SerialKey("SIM00001"));
    Usbtbp writer(*second.Port, *second.Sleeper);
    ASSERT_TRUE(writer.OpenLink());
    const std::uint8_t data[] = {0x12, 0x34};
    ASSERT_EQ(writer.WriteSettingsBlock(data, 100), rcOk);
    // Closed first because an open chip refuses a second open, and the reader below is on the same
    // chip.
    writer.CloseLink();
  }
  Usbtbp reader(*first.Port, *first.Sleeper);
  ASSERT_TRUE(reader.OpenLink());
  ASSERT_EQ(reader.ReadSettingsBlock(100, 2), rcOk);
  // The lead byte, the reply code and two address bytes come before the data, which therefore
  // starts at index 4.
  EXPECT_EQ(reader.FrameBuffers.Reply[4], 0x12);
  EXPECT_EQ(reader.FrameBuffers.Reply[5], 0x34);
}

TEST(SimBackend, TheSleeperAdvancesTheChipsClock) {
  SimBackend backend(TwoChips());
  PortChannel channel = backend.MakeChannel(SerialKey("SIM00002"));
  channel.Sleeper->SleepMs(250);
  EXPECT_EQ(backend.Chips()[1]->Clock().NowUs(), 250000u);
  EXPECT_EQ(backend.Chips()[0]->Clock().NowUs(), 0u);
}

// The next event as "+SIM00001@5000" (arrived, bus time in ms) or "-...", within
// `waits` waits of `ms` each (bus time when the bus moves, else real time).
std::string NextEvent(SimBackend& backend, ChipWatch& watch, int waits = 100, std::uint32_t ms = 1000) {
  for (int i = 0; i < waits; ++i)
    if (auto e = watch.Next(ms))
      return (e->Kind == ChipEventKind::Arrived ? "+" : "-") + e->Chip.Serial + "@" +
             std::to_string(backend.BusNowMs());
  return "none@" + std::to_string(backend.BusNowMs());
}

TEST(SimBackend, ChipsComeAndGoOnTheBusClockWhichStandsStillWhileTheCallerIsBusy) {
  SimBackendConfig config = TwoChips();
  // An entry is a bus time in ms, a chip's index and whether it is plugged in. Entries may stand
  // out of order: chip 0 comes at 0, leaves at 9000 and is back at 12000, chip 1 comes at 5000.
  config.Bus = {{12000, 0, true}, {0, 0, true}, {5000, 1, true}, {9000, 0, false}};
  SimBackend backend(config);
  EXPECT_EQ(backend.Enumerate("USB TBP-572").Value().size(), 0u);  // both start unplugged
  const auto watch = backend.WatchChips("USB TBP-572").Value();
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(NextEvent(backend, *watch), "+SIM00001@0");
  EXPECT_EQ(NextEvent(backend, *watch), "+SIM00002@5000");
  watch->SetBusy(true);
  EXPECT_EQ(NextEvent(backend, *watch, 2, 10), "none@5000");
  watch->SetBusy(false);
  EXPECT_EQ(NextEvent(backend, *watch), "-SIM00001@9000");
  {
    PortChannel unplugged = backend.MakeChannel(SerialKey("SIM00001"));
    EXPECT_FALSE(Usbtbp(*unplugged.Port, *unplugged.Sleeper).OpenLink());
  }
  EXPECT_EQ(NextEvent(backend, *watch), "+SIM00001@12000");
  // Nothing more is to come: the watch waits in real time and the bus clock
  // moves on by the waits, as the watch's own clock.
  EXPECT_EQ(NextEvent(backend, *watch, 2, 10), "none@12020");
  EXPECT_EQ(watch->NowMs(), 12020u);
}

TEST(SimBackend, AChipThatDroppedOffLeavesAndWorksAgainWhenPluggedInAgain) {
  SimBackendConfig config = TwoChips();
  // Chip 0's first entry is a removal and chip 1 has none, so both start plugged in, unlike in the
  // test above.
  config.Bus = {{60000, 0, false}, {70000, 0, true}};
  SimBackend backend(config);
  const auto watch = backend.WatchChips("USB TBP-572").Value();
  EXPECT_EQ(NextEvent(backend, *watch), "+SIM00001@0");
  EXPECT_EQ(NextEvent(backend, *watch), "+SIM00002@0");
  {
    // Busy holds bus time at 0, so the departure seen below comes from DropOffBus and not from the
    // script.
    watch->SetBusy(true);
    PortChannel channel = backend.MakeChannel(SerialKey("SIM00001"));
    Usbtbp link(*channel.Port, *channel.Sleeper);
    ASSERT_TRUE(link.OpenLink());
    backend.Chips()[0]->DropOffBus();
    EXPECT_NE(link.ReadLoaderVersion(), rcOk);
    watch->SetBusy(false);
  }
  EXPECT_EQ(NextEvent(backend, *watch), "-SIM00001@0");
  // The chip is already gone, so the scripted removal at 60000 brings no second departure; the
  // next event is the return at 70000.
  EXPECT_EQ(NextEvent(backend, *watch), "+SIM00001@70000");
  PortChannel channel = backend.MakeChannel(SerialKey("SIM00001"));
  Usbtbp link(*channel.Port, *channel.Sleeper);
  ASSERT_TRUE(link.OpenLink());
  EXPECT_EQ(link.ReadLoaderVersion(), rcOk);
  link.CloseLink();
}

}  // namespace
}  // namespace vestrel::sim::test
