// Both loader generations driven by the real device link.

#include <string>

#include <gtest/gtest.h>

#include "sim_link.h"

namespace vestrel::sim::test {
namespace {

// Runs the real device link against both loader kinds and compares result codes, reply bytes,
// recorded requests and the model's memory. The block loader works on addressed blocks and single
// sectors, the image loader on whole images and an erase of everything, and the tests show each
// refusing the other's erase command. A request goes from the link through the simulated port to
// the loader, and its reply ends up in the link's frame buffer, so reply checks come directly
// after the exchange they concern. The connect test makes the opening calls one by one, while the
// others use Connect.
struct VersionCase {
  LoaderConfig Loader;
  bool ImageLoader;
};

// The int conversion makes the version print as a number; a byte-sized integer would reach the
// stream as a character.
void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << "version " << int{c.Loader.Version};
}

class SimConnectTest : public ::testing::TestWithParam<VersionCase> {};

// Opens and probes separately instead of calling Connect, so the recorded calls are exactly one
// open sequence and one probe.
TEST_P(SimConnectTest, OpensConfiguresAndReportsTheVersion) {
  SimLink sim{GetParam().Loader};
  ASSERT_TRUE(sim.Link.OpenLink());
  EXPECT_NE(sim.Link.DeviceLink.Handle, 0u);
  EXPECT_EQ(sim.Link.DeviceLink.Latency, 16);
  ASSERT_EQ(sim.Link.ProbeLoaderVersion(), rcOk);
  EXPECT_EQ(sim.Link.DeviceLink.Version, GetParam().Loader.Version);
  EXPECT_EQ(IsImageLoader(sim.Link.DeviceLink.Version), GetParam().ImageLoader);

  // Open sequence and one probe attempt, as the port saw them.
  std::vector<std::string> names;
  for (const auto& call : sim.Chip.Calls()) names.push_back(call.Name);
  const std::vector<std::string> expected = {"FT_OpenEx",          "FT_ResetDevice",     "SleepMs", "FT_Purge",
                                             "FT_SetLatencyTimer", "FT_GetLatencyTimer", "SleepMs", "FT_SetTimeouts",
                                             "FT_GetStatus",       "FT_Write",           "FT_Read"};
  // The whole list is compared, so an added, missing or reordered port call fails here, including
  // a purge or a second read during the probe.
  EXPECT_EQ(names, expected);
  ASSERT_EQ(sim.Chip.Loader().Requests().size(), 1u);
  // The last byte brings the sum to 0xFF: 0x80 + 0x20 + 0x5F.
  EXPECT_EQ(sim.Chip.Loader().Requests()[0], (std::vector<std::uint8_t>{0x80, 0x20, 0x5F}));
}

// Versions 11 and 12 sit on either side of the border between the loader kinds; 0 and 255 are the
// ends of the byte range.
INSTANTIATE_TEST_SUITE_P(Generations, SimConnectTest,
                         ::testing::Values(VersionCase{LoaderWithVersion(LoaderKind::Block, 11), false},
                                           VersionCase{LoaderWithVersion(LoaderKind::Block, 0), false},
                                           VersionCase{LoaderWithVersion(LoaderKind::Image, 12), true},
                                           VersionCase{LoaderWithVersion(LoaderKind::Image, 255), true}),
                         [](const auto& paramInfo) {
                           return std::string(paramInfo.param.ImageLoader ? "ImageLoader" : "BlockLoader") + "Version" +
                                  std::to_string(paramInfo.param.Loader.Version);
                         });

TEST(SimBlockLoaderCommands, ProgramAndSettingsBlocksRoundTrip) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  const auto data = Pattern(121);
  ASSERT_EQ(sim.Link.WriteProgramBlock(data, 0x7400), rcOk);
  // 121 data bytes plus seven bytes of framing.
  EXPECT_EQ(sim.Chip.Loader().Requests().back().size(), 128u);
  ASSERT_EQ(sim.Link.ReadProgramBlock(0x7400, 128), rcOk);
  EXPECT_EQ(sim.Link.FrameBuffers.BytesRead, 133u);
  auto back = sim.ReplyBytes(Usbtbp::BlockDataOffset, 128);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  // Only 121 of the 128 bytes read were written, so the last seven must still be blank.
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 121, back.end()), std::vector<std::uint8_t>(7, 0xFF));

  const auto settings = Pattern(100, 5);
  ASSERT_EQ(sim.Link.WriteSettingsBlock(settings, 10), rcOk);
  ASSERT_EQ(sim.Link.ReadSettingsBlock(10, 100), rcOk);
  EXPECT_EQ(sim.ReplyBytes(Usbtbp::BlockDataOffset, 100), settings);
  // The block covers 10 to 109; the neighbours 9 and 110 must stay untouched.
  EXPECT_EQ(sim.Chip.Loader().SettingsMemory()[9], 0xFF);
  EXPECT_EQ(sim.Chip.Loader().SettingsMemory()[110], 0xFF);
}

TEST(SimBlockLoaderCommands, OutOfRangeWriteIsRefusedWithItsCodeThroughTheTailRead) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  const auto data = Pattern(32);
  // 0xFFF0 + 32 = 0x10010, which is 16 bytes beyond the end of the 64 KiB program memory.
  EXPECT_EQ(sim.Link.WriteProgramBlock(data, 0xFFF0), DeviceOutOfRange);
  // 2040 + 16 = 2056, past the 2048 bytes of settings.
  EXPECT_EQ(sim.Link.WriteSettingsBlock(std::span(data).first(16), 2040), DeviceOutOfRange);
  std::uint16_t failing = 0;
  EXPECT_EQ(sim.Link.CheckErased(0xFF00, 0x0200, failing), DeviceOutOfRange);
  // A refused block read is shorter than expected: the host waits out its time-out.
  EXPECT_EQ(sim.Link.ReadProgramBlock(0xFFF0, 32), rcReadFailed);
  EXPECT_EQ(sim.Link.EraseAll(), DeviceUnknownCommand);
}

TEST(SimImageLoaderCommands, WholeImagesRoundTripWithFlashSemantics) {
  SimLink sim{ImageLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  ASSERT_EQ(sim.Link.CheckAllErased(), rcOk);

  const auto program = Pattern(ProgramImageLength, 3);
  // first with a fixed count needs a vector at least that long; Pattern is asked for exactly the
  // image length.
  ASSERT_EQ(sim.Link.WriteProgramImage(std::span(program).first<ProgramImageLength>()), rcOk);
  // 120576 image bytes plus lead, command and check byte; the read reply has the same size.
  EXPECT_EQ(sim.Chip.Loader().Requests().back().size(), 120579u);
  ASSERT_EQ(sim.Link.ReadProgramImage(), rcOk);
  EXPECT_EQ(sim.Link.FrameBuffers.BytesRead, 120579u);
  EXPECT_EQ(sim.ReplyBytes(Usbtbp::ImageDataOffset, ProgramImageLength), program);

  const auto settings = Pattern(SettingsImageLength, 4);
  ASSERT_EQ(sim.Link.WriteSettingsImage(std::span(settings).first<SettingsImageLength>()), rcOk);
  ASSERT_EQ(sim.Link.ReadSettingsImage(), rcOk);
  EXPECT_EQ(sim.ReplyBytes(Usbtbp::ImageDataOffset, SettingsImageLength), settings);

  // Not blank now; a second image without erase ANDs into the first.
  EXPECT_EQ(sim.Link.CheckAllErased(), rcNotErased);
  // Each byte is 0x0F, so this second write can clear only the upper four bits of what the first
  // image left.
  const std::vector<std::uint8_t> zeros(ProgramImageLength, 0x0F);
  ASSERT_EQ(sim.Link.WriteProgramImage(std::span(zeros).first<ProgramImageLength>()), rcOk);
  EXPECT_EQ(sim.Chip.Loader().ProgramMemory()[1], static_cast<std::uint8_t>(program[1] & 0x0F));

  // Erase-all blanks the program image and leaves the settings.
  ASSERT_EQ(sim.Link.EraseAll(), rcOk);
  EXPECT_EQ(sim.Link.CheckAllErased(), rcOk);
  // Compared in full with the image written earlier, which shows that the erase did not reach the
  // settings.
  EXPECT_EQ(sim.Chip.Loader().SettingsMemory(), settings);
  EXPECT_EQ(sim.Link.EraseSector(0x1000), DeviceUnknownCommand);
}

TEST(SimImageLoaderCommands, CheckAllErasedRefusalCarriesTheFirstDirtyOffset) {
  SimLink sim{ImageLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  // The last byte of the image, at an offset that needs 17 bits.
  sim.Chip.Loader().ProgramMemory()[0x1D6FF] = 0x00;
  EXPECT_EQ(sim.Link.CheckAllErased(), rcNotErased);
  EXPECT_EQ(sim.Link.FrameBuffers.BytesRead, 6u);
  // The reply has room for 16 address bits, low byte first, so 0x1D6FF arrives as 0xFF, 0xD6 and
  // its top bit is lost.
  EXPECT_EQ(sim.ReplyBytes(2, 3), (std::vector<std::uint8_t>{0x0B, 0xFF, 0xD6}));
}

TEST(SimDisconnect, IsAcknowledgedAndTheReplyStaysInTheQueue) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  sim.Link.SendDisconnect();
  EXPECT_EQ(sim.Chip.Loader().Requests().back(), (std::vector<std::uint8_t>{0x80, 0x22, 0x5D}));
  // Advances the simulated port past the 16 ms latency, after which the short reply can be counted
  // in the queue.
  sim.Chip.SleepMs(20);  // past the latency timer
  EXPECT_EQ(sim.Chip.ReceiveQueueLength(), 3u);
  std::uint8_t reply[3] = {};
  std::uint32_t got = 0;
  // Reads through the port itself, since SendDisconnect leaves the reply unread; this has to
  // happen before CloseLink, while the handle is still open.
  ASSERT_EQ(sim.Chip.FT_Read(sim.Link.DeviceLink.Handle, reply, 3, &got), FT_OK);
  // 0x62 is the request's 0x22 plus 0x40, and 0xA7 + 0x62 + 0xF6 = 0x1FF, which is 0xFF in the low
  // byte.
  EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + got), (std::vector<std::uint8_t>{ReplyLead, 0x62, 0xF6}));
  sim.Link.CloseLink();
  EXPECT_FALSE(sim.Chip.IsOpen());
}

}  // namespace
}  // namespace vestrel::sim::test
