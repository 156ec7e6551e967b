// The connection made at start and the status text it leaves.

#include <gtest/gtest.h>

#include "core/texts.h"
#include "link/commands.h"
#include "support/sim_fixture.h"

namespace vestrel {
namespace {

using sim::Fault;
using sim::FaultKind;
using testing::FaultAt;

// Checks how codes, addresses and versions are turned into text, then what the start-up connection
// returns, stores and says. Codes read as signed bytes (200 gives 200 - 256 = -56), and versions
// as tenths (255 gives 25.5). The connection tests attach a loader without connecting, because the
// connection is the thing under test; the version it reads lands in the current header, where 0
// means unknown.
TEST(Texts, NumbersAreComposedAsTheOperatorReadsThem) {
  EXPECT_EQ(CodeText(127), "127");
  EXPECT_EQ(CodeText(128), "-128");
  EXPECT_EQ(CodeText(200), "-56");
  EXPECT_EQ(CodeText(255), "-1");
  EXPECT_EQ(AddressText(0x1200), "4608");
  EXPECT_EQ(AddressText(0xFFFF), "65535");
  EXPECT_EQ(VersionText(12), "1.2");
  EXPECT_EQ(VersionText(5), "0.5");
  EXPECT_EQ(VersionText(255), "25.5");
  EXPECT_EQ(VersionText(0), "0.0");
}

class Startup : public testing::SimDeviceTest {};

TEST_F(Startup, ThreeOutcomes) {
  for (std::uint8_t v : {11, 12, 255}) {
    // Versions above 11 get the image loader.
    Attach(v > 11 ? sim::LoaderKind::Image : sim::LoaderKind::Block, v, false);
    const Outcome r = ConnectAtStartup(*device);
    EXPECT_EQ(r.Kind(), OutcomeKind::Done);
    EXPECT_EQ(r.Version(), v);
    EXPECT_EQ(StatusText(r), "Устройство USB TBP-572 ver " + VersionText(v) + " подключено");
    EXPECT_FALSE(LinkFailedToOpen(r));
    EXPECT_EQ(device->CurrentHeader.Version, v);
  }

  chip = std::make_unique<sim::SimChip>(sim::ChipConfig{"USB TBP-572", "S1", false}, sim::LoaderConfig{});
  device = std::make_unique<Device>(*chip, *chip);
  Outcome r = ConnectAtStartup(*device);
  EXPECT_EQ(r.Kind(), OutcomeKind::DeviceFailed);
  EXPECT_EQ(r.Step(), Step::OpenLink);
  EXPECT_EQ(StatusText(r), "Устройство не подключено");
  EXPECT_TRUE(LinkFailedToOpen(r));

  AttachBlock(/*connect=*/false);
  // One silent fault for each of the ten probes; leaving one out would let the connection succeed.
  for (int i = 1; i <= 10; ++i) chip->Loader().Faults().Add(FaultAt(FaultKind::Silent, cmdGetVersion, i));
  const auto before = chip->Clock().NowUs();
  r = ConnectAtStartup(*device);
  EXPECT_EQ(r.Kind(), OutcomeKind::DeviceFailed);
  EXPECT_EQ(r.Step(), Step::Version);
  EXPECT_EQ(r.Code(), rcReadFailed);
  EXPECT_EQ(StatusText(r), "Не могу прочитать версию загрузчика БОИ");
  EXPECT_FALSE(LinkFailedToOpen(r));
  EXPECT_EQ(device->CurrentHeader.Version, 0);
  EXPECT_EQ(device->Link.DeviceLink.LastResult, rcReadFailed);
  EXPECT_EQ(CountRequests(cmdGetVersion), 10u);
  // Ten read time-outs of 1000 ms pass on the virtual clock, not the real one.
  EXPECT_GE(chip->Clock().NowUs() - before, 10'000'000u);
}

// A loader may really answer 0. The connection then counts as made, but the stored version looks
// the same as one never read.
TEST_F(Startup, VersionZeroIsConnectedButUnknown) {
  Attach(sim::LoaderKind::Block, 0, false);
  const Outcome r = ConnectAtStartup(*device);
  EXPECT_EQ(StatusText(r), "Устройство USB TBP-572 ver 0.0 подключено");
  EXPECT_EQ(device->CurrentHeader.Version, 0);
}

}  // namespace
}  // namespace vestrel
