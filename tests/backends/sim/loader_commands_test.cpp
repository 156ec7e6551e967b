// Both loader generations driven by the real device link.

#include <gtest/gtest.h>

#include <string>

#include "sim_fixture.h"

namespace vestrel::sim::test {
namespace {

struct VersionCase {
  LoaderConfig loader;
  bool imageLoader;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << "version " << int{c.loader.version};
}

class SimConnectTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SimConnectTest, OpensConfiguresAndReportsTheVersion) {
  SimLink sim{GetParam().loader};
  ASSERT_TRUE(sim.link.OpenLink());
  EXPECT_NE(sim.link.DeviceLink.Handle, 0u);
  EXPECT_EQ(sim.link.DeviceLink.Latency, 16);
  ASSERT_EQ(sim.link.ProbeLoaderVersion(), rcOk);
  EXPECT_EQ(sim.link.DeviceLink.Version, GetParam().loader.version);
  EXPECT_EQ(IsImageLoader(sim.link.DeviceLink.Version), GetParam().imageLoader);

  // Open sequence and one probe attempt, as the port saw them.
  std::vector<std::string> names;
  for (const auto& call : sim.chip.Calls()) names.push_back(call.name);
  const std::vector<std::string> expected = {
      "FT_OpenEx",          "FT_ResetDevice", "SleepMs",        "FT_Purge", "FT_SetLatencyTimer",
      "FT_GetLatencyTimer", "SleepMs",        "FT_SetTimeouts", "FT_Write", "FT_Read"};
  EXPECT_EQ(names, expected);
  ASSERT_EQ(sim.chip.Loader().Requests().size(), 1u);
  EXPECT_EQ(sim.chip.Loader().Requests()[0], (std::vector<std::uint8_t>{0x80, 0x20, 0x5F}));
}

INSTANTIATE_TEST_SUITE_P(Generations, SimConnectTest,
                         ::testing::Values(VersionCase{BlockLoader(11), false}, VersionCase{BlockLoader(0), false},
                                           VersionCase{ImageLoader(12), true}, VersionCase{ImageLoader(255), true}),
                         [](const auto& info) {
                           return std::string(info.param.imageLoader ? "ImageLoader" : "BlockLoader") + "Version" +
                                  std::to_string(info.param.loader.version);
                         });

TEST(SimBlockLoaderCommands, ProgramAndSettingsBlocksRoundTrip) {
  SimLink sim{BlockLoader()};
  ASSERT_TRUE(sim.Connect());
  const auto data = Pattern(121);
  ASSERT_EQ(sim.link.WriteProgramBlock(data, 0x7400), rcOk);
  EXPECT_EQ(sim.chip.Loader().Requests().back().size(), 128u);
  ASSERT_EQ(sim.link.ReadProgramBlock(0x7400, 128), rcOk);
  EXPECT_EQ(sim.link.FrameBuffers.BytesRead, 133u);
  auto back = sim.ReplyBytes(Usbtbp::BlockDataOffset, 128);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 121, back.end()), std::vector<std::uint8_t>(7, 0xFF));

  const auto settings = Pattern(100, 5);
  ASSERT_EQ(sim.link.WriteSettingsBlock(settings, 10), rcOk);
  ASSERT_EQ(sim.link.ReadSettingsBlock(10, 100), rcOk);
  EXPECT_EQ(sim.ReplyBytes(Usbtbp::BlockDataOffset, 100), settings);
  EXPECT_EQ(sim.chip.Loader().SettingsMemory()[9], 0xFF);
  EXPECT_EQ(sim.chip.Loader().SettingsMemory()[110], 0xFF);
}

TEST(SimBlockLoaderCommands, OutOfRangeWriteIsRefusedWithItsCodeThroughTheTailRead) {
  SimLink sim{BlockLoader()};
  ASSERT_TRUE(sim.Connect());
  const auto data = Pattern(32);
  EXPECT_EQ(sim.link.WriteProgramBlock(data, 0xFFF0), DeviceOutOfRange);
  EXPECT_EQ(sim.link.WriteSettingsBlock(std::span(data).first(16), 2040), DeviceOutOfRange);
  std::uint16_t failing = 0;
  EXPECT_EQ(sim.link.CheckErased(0xFF00, 0x0200, failing), DeviceOutOfRange);
  // A refused block read is shorter than expected: the host waits out its time-out.
  EXPECT_EQ(sim.link.ReadProgramBlock(0xFFF0, 32), rcReadFailed);
  EXPECT_EQ(sim.link.EraseAll(), DeviceUnknownCommand);
}

TEST(SimImageLoaderCommands, WholeImagesRoundTripWithFlashSemantics) {
  SimLink sim{ImageLoader()};
  ASSERT_TRUE(sim.Connect());
  ASSERT_EQ(sim.link.CheckAllErased(), rcOk);

  const auto program = Pattern(ProgramImageLength, 3);
  ASSERT_EQ(sim.link.WriteProgramImage(std::span(program).first<ProgramImageLength>()), rcOk);
  EXPECT_EQ(sim.chip.Loader().Requests().back().size(), 120579u);
  ASSERT_EQ(sim.link.ReadProgramImage(), rcOk);
  EXPECT_EQ(sim.link.FrameBuffers.BytesRead, 120579u);
  EXPECT_EQ(sim.ReplyBytes(Usbtbp::ImageDataOffset, ProgramImageLength), program);

  const auto settings = Pattern(SettingsImageLength, 4);
  ASSERT_EQ(sim.link.WriteSettingsImage(std::span(settings).first<SettingsImageLength>()), rcOk);
  ASSERT_EQ(sim.link.ReadSettingsImage(), rcOk);
  EXPECT_EQ(sim.ReplyBytes(Usbtbp::ImageDataOffset, SettingsImageLength), settings);

  // Not blank now; a second image without erase ANDs into the first.
  EXPECT_EQ(sim.link.CheckAllErased(), rcNotErased);
  const std::vector<std::uint8_t> zeros(ProgramImageLength, 0x0F);
  ASSERT_EQ(sim.link.WriteProgramImage(std::span(zeros).first<ProgramImageLength>()), rcOk);
  EXPECT_EQ(sim.chip.Loader().ProgramMemory()[1], static_cast<std::uint8_t>(program[1] & 0x0F));

  // Erase-all blanks the program image and leaves the settings.
  ASSERT_EQ(sim.link.EraseAll(), rcOk);
  EXPECT_EQ(sim.link.CheckAllErased(), rcOk);
  EXPECT_EQ(sim.chip.Loader().SettingsMemory(), settings);
  EXPECT_EQ(sim.link.EraseSector(0x1000), DeviceUnknownCommand);
}

TEST(SimImageLoaderCommands, CheckAllErasedRefusalCarriesTheFirstDirtyOffset) {
  SimLink sim{ImageLoader()};
  ASSERT_TRUE(sim.Connect());
  sim.chip.Loader().ProgramMemory()[0x1D6FF] = 0x00;
  EXPECT_EQ(sim.link.CheckAllErased(), rcNotErased);
  EXPECT_EQ(sim.link.FrameBuffers.BytesRead, 6u);
  EXPECT_EQ(sim.ReplyBytes(2, 3), (std::vector<std::uint8_t>{0x0B, 0xFF, 0xD6}));
}

TEST(SimDisconnect, IsAcknowledgedAndTheReplyStaysInTheQueue) {
  SimLink sim{BlockLoader()};
  ASSERT_TRUE(sim.Connect());
  sim.link.SendDisconnect();
  EXPECT_EQ(sim.chip.Loader().Requests().back(), (std::vector<std::uint8_t>{0x80, 0x22, 0x5D}));
  sim.chip.SleepMs(20);  // past the latency timer
  EXPECT_EQ(sim.chip.ReceiveQueueLength(), 3u);
  std::uint8_t reply[3] = {};
  std::uint32_t got = 0;
  ASSERT_EQ(sim.chip.FT_Read(sim.link.DeviceLink.Handle, reply, 3, &got), FT_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + got), (std::vector<std::uint8_t>{kLead, 0x62, 0xF6}));
  sim.link.CloseLink();
  EXPECT_FALSE(sim.chip.IsOpen());
}

}  // namespace
}  // namespace vestrel::sim::test
