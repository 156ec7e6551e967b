// Request frames byte for byte, the reply length each command expects and
// the time-outs it sets.

#include <functional>
#include <memory>
#include <numeric>

#include <gtest/gtest.h>

#include "link/scripted_port.h"
#include "link/usbtbp.h"
#include "support/frames.h"

namespace vestrel {
namespace {

using testing::ScriptedPort;
using Bytes = std::vector<std::uint8_t>;

// One command and the traffic it must cause. ExpectedReply counts the whole reply frame: 3 for a
// bare acknowledgement, 4 for the version, count + 5 for a block read (128 gives 133) and image
// length + 3 for a whole image.
struct CommandCase {
  const char* Name;
  std::function<void(Usbtbp&)> Send;
  Bytes Request;
  std::int32_t ExpectedReply;
  std::uint32_t ReadMs, WriteMs;
};

class FrameCodec : public ::testing::TestWithParam<CommandCase> {};

// No reply is queued and the command's result is ignored: only the request, the expected length
// and the time-outs matter here.
TEST_P(FrameCodec, BuildsTheFrameAndSetsTheTimeouts) {
  const CommandCase& c = GetParam();
  ScriptedPort port;
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  port.Timeouts.clear();
  c.Send(link);
  ASSERT_EQ(port.Writes.size(), 1u);
  EXPECT_EQ(port.Writes[0], c.Request);
  EXPECT_EQ(link.FrameBuffers.ExpectedReplyLength, c.ExpectedReply);
  ASSERT_EQ(port.Timeouts.size(), 1u);
  EXPECT_EQ(port.Timeouts[0], std::make_pair(c.ReadMs, c.WriteMs));
  // The check byte brings the sum of the frame to 0xFF modulo 256, as in 80 + 2E + 00 + 10 + 41.
  // This tests the rule itself, apart from the bytes written out in the table.
  EXPECT_EQ(testing::ByteSum(port.Writes[0]), 0xFF);
}

// CheckErased needs a variable to refer to, and the lambdas in the table capture nothing, so it
// lives at namespace scope. Its value is not checked.
std::uint16_t failing = 0;

// Addresses and counts go low byte first: 0x1000 is sent as 00 10, and the length 0xFA00 - 0x1000
// = 0xEA00 as 00 EA. Codes 0x26, 0x2A and 0x32 each appear with and without operands: with them
// they cover a range, without them the whole, and the whole gets the longer read time-out.
INSTANTIATE_TEST_SUITE_P(
    Commands, FrameCodec,
    ::testing::Values(
        CommandCase{"GetVersion", [](Usbtbp& l) { l.ReadLoaderVersion(); }, {0x80, 0x20, 0x5F}, 4, 1000, 32},
        CommandCase{"Disconnect", [](Usbtbp& l) { l.SendDisconnect(); }, {0x80, 0x22, 0x5D}, 3, 1000, 32},
        CommandCase{
            "EraseSector", [](Usbtbp& l) { l.EraseSector(0x1000); }, {0x80, 0x2E, 0x00, 0x10, 0x41}, 3, 1000, 32},
        CommandCase{"CheckErased",
                    [](Usbtbp& l) { l.CheckErased(0x1000, 0xFA00 - 0x1000, failing); },
                    {0x80, 0x26, 0x00, 0x10, 0x00, 0xEA, 0x5F},
                    3,
                    1000,
                    32},
        CommandCase{"ReadProgramBlock",
                    [](Usbtbp& l) { l.ReadProgramBlock(0x7400, 128); },
                    {0x80, 0x2A, 0x00, 0x74, 0x80, 0x00, 0x61},
                    133,
                    1000,
                    100},
        CommandCase{"ReadSettingsBlockCount0",
                    [](Usbtbp& l) { l.ReadSettingsBlock(0, 0); },
                    {0x80, 0x32, 0x00, 0x00, 0x00, 0x00, 0x4D},
                    5,
                    1000,
                    100},
        CommandCase{"WriteSettingsBlockCount0",
                    [](Usbtbp& l) { l.WriteSettingsBlock({}, 10); },
                    {0x80, 0x34, 0x0A, 0x00, 0x00, 0x00, 0x41},
                    3,
                    1000,
                    100},
        CommandCase{"EraseAll", [](Usbtbp& l) { l.EraseAll(); }, {0x80, 0x24, 0x5B}, 3, 1000, 100},
        CommandCase{"CheckAllErased", [](Usbtbp& l) { l.CheckAllErased(); }, {0x80, 0x26, 0x59}, 3, 40000, 100},
        CommandCase{
            "ReadProgramImage", [](Usbtbp& l) { l.ReadProgramImage(); }, {0x80, 0x2A, 0x55}, 120579, 12000, 100},
        CommandCase{
            "ReadSettingsImage", [](Usbtbp& l) { l.ReadSettingsImage(); }, {0x80, 0x32, 0x4D}, 2051, 12000, 100}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.Name); });

// 121 data bytes are what fits in 128: two bytes of header, two of address, two of count and one
// check byte take the other seven.
TEST(FrameCodecWrites, FullWriteBlockIsA128ByteFrame) {
  ScriptedPort port;
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  Bytes data(121);
  // Rising values, 0x40 to 0xB8 without a repeat, make a lost or shifted byte show up in the
  // comparison below.
  std::iota(data.begin(), data.end(), std::uint8_t{0x40});
  link.WriteProgramBlock(data, 0x1079);
  const Bytes& f = port.Writes.back();
  ASSERT_EQ(f.size(), 128u);
  EXPECT_EQ((Bytes{f.begin(), f.begin() + 6}), (Bytes{0x80, 0x28, 0x79, 0x10, 121, 0x00}));
  EXPECT_EQ((Bytes{f.begin() + 6, f.end() - 1}), data);
  // 0xFF - (80 28 79 10 79 00: 0x1AA, plus 0x40 + ... + 0xB8 = 121 * 124 = 0x3A9C) mod 256
  EXPECT_EQ(f.back(), 0xB9);
  EXPECT_EQ(link.FrameBuffers.ExpectedReplyLength, 3);
}

TEST(FrameCodecWrites, WholeImagesGoInOneFrame) {
  ScriptedPort port;
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  port.Timeouts.clear();
  const Bytes image = testing::Pattern(ProgramImageLength);
  // first<N>() gives a span whose length is part of its type; the vector must hold at least N
  // bytes.
  link.WriteProgramImage(std::span(image).first<ProgramImageLength>());
  Bytes settings(SettingsImageLength, 0xA5);
  link.WriteSettingsImage(std::span(settings).first<SettingsImageLength>());
  ASSERT_EQ(port.Writes.size(), 2u);
  // The image plus three bytes: 0x80 and the code in front, the check byte behind. Unlike a block
  // write, the frame carries no address or count.
  EXPECT_EQ(port.Writes[0].size(), 120579u);
  EXPECT_EQ(port.Writes[0][1], 0x28);
  EXPECT_EQ(0, std::memcmp(port.Writes[0].data() + 2, image.data(), image.size()));
  EXPECT_EQ(port.Writes[1].size(), 2051u);
  EXPECT_EQ(port.Writes[1][1], 0x34);
  EXPECT_EQ(port.Writes[0], testing::RequestFrame(0x28, {}, image));
  // 0xFF - (0x80 + 0x34 + 2048 * 0xA5 = 0xB4 mod 256)
  EXPECT_EQ(port.Writes[1].back(), 0x4B);
  // One pair for each image, with the long time-out for writing as well as for reading.
  EXPECT_EQ(port.Timeouts, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{40000, 40000}, {40000, 40000}}));
}

// Request is never written past its end: an overflowing frame is refused
// with rcWriteFailed and nothing reaches the port.
TEST(FrameCodecWrites, OverflowIsRefusedNotTruncated) {
  ScriptedPort port;
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  link.StartFrame(cmdWriteProgram, 3);
  // The two header bytes are already in the frame, so these run past the end of Request. The
  // length has to stop at the buffer's size while Overflow remembers that bytes were dropped.
  for (std::uint32_t i = 0; i < FrameBufferSize + 10; ++i) link.PutByte(0x11);
  EXPECT_EQ(link.FrameBuffers.RequestLength, 128000);  // the request buffer's size
  EXPECT_TRUE(link.FrameBuffers.Overflow);
  // Put in one go, the same bytes give the same frame, sum and overflow.
  const auto saved = std::make_unique<TFrameBuffers>(link.FrameBuffers);
  // A copy is needed because the next StartFrame reuses the link's buffers; it sits on the heap
  // because the buffers are large for a stack.
  const TFrameBuffers& byByte = *saved;
  const Bytes many(FrameBufferSize + 10, 0x11);
  link.StartFrame(cmdWriteProgram, 3);
  link.PutBytes(std::span(many).first(5));
  // The first piece fits whole and the second crosses the end of the buffer, so PutBytes has to
  // fill the room left and drop only the rest.
  link.PutBytes(std::span(many).subspan(5));
  EXPECT_EQ(link.FrameBuffers.RequestLength, byByte.RequestLength);
  // Both ways must also agree on whether dropped bytes count towards the sum.
  EXPECT_EQ(link.FrameBuffers.Sum, byByte.Sum);
  EXPECT_TRUE(link.FrameBuffers.Overflow);
  EXPECT_TRUE(link.FrameBuffers.Request == byByte.Request);
  link.CloseFrame();
  const auto writesBefore = port.Writes.size();
  // The frame was closed like any other, so it is the overflow that makes Exchange refuse it
  // before writing.
  EXPECT_EQ(link.Exchange(cmdWriteProgram), rcWriteFailed);
  EXPECT_EQ(port.Writes.size(), writesBefore);
  // The next frame starts clean.
  port.Replies.push_back(testing::ReplyFrame(0x60, {11}));
  // This succeeds only if starting a frame clears Overflow; a flag left set would have this
  // request refused too.
  EXPECT_EQ(link.ReadLoaderVersion(), rcOk);
  EXPECT_EQ(link.DeviceLink.Version, 11);
}

}  // namespace
}  // namespace vestrel
