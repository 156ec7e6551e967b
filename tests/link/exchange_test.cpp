// Every result of the two exchanges, the BytesRead each leaves and whether
// the queues were purged.

#include <gtest/gtest.h>

#include "link/scripted_port.h"
#include "link/usbtbp.h"
#include "support/frames.h"

namespace vestrel {
namespace {

using testing::Refusal;
using testing::ReplyFrame;
using testing::ScriptedPort;
using Bytes = std::vector<std::uint8_t>;

struct ExchangeCase {
  const char* Name;
  bool Bulk;
  std::uint8_t Command;
  std::int32_t Expected;  // reply length the command expects
  Bytes Reply;            // what the device sends
  std::vector<FT_STATUS> ReadStatuses;
  FT_STATUS WriteStatus;
  std::uint32_t ShortWriteBy;
  ResultCode Result;
  std::uint32_t BytesRead;
  bool Purged;
};

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ExchangeResults : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(ExchangeResults, CondensesTheReply) {
  const ExchangeCase& c = GetParam();
  ScriptedPort port;
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  port.Purges = 0;
  port.Replies.push_back(c.Reply);
  port.ReadStatuses.assign(c.ReadStatuses.begin(), c.ReadStatuses.end());
  port.WriteStatus = c.WriteStatus;
  port.ShortWriteBy = c.ShortWriteBy;

  link.StartFrame(c.Command, c.Expected);
  link.CloseFrame();
  const ResultCode rc = c.Bulk ? link.ExchangeBulk(c.Command) : link.Exchange(c.Command);
  EXPECT_EQ(rc, c.Result);
  EXPECT_EQ(link.FrameBuffers.BytesRead, c.BytesRead);
  EXPECT_EQ(port.Purges, c.Purged ? 1u : 0u);
  // Nothing is purged or retried before the single write.
  EXPECT_EQ(port.Writes.size(), 1u);
}

const Bytes ErasedAck = ReplyFrame(0x6E);  // 00 6E 91
const Bytes NotErased = Refusal(11, {0x3C, 0x5A});

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeResults,
    ::testing::Values(
        ExchangeCase{"Ack", false, 0x2E, 3, ErasedAck, {}, FT_OK, 0, rcOk, 3, false},
        ExchangeCase{"LongRefusalCompletedByTailRead", false, 0x26, 3, NotErased, {}, FT_OK, 0, rcNotErased, 6, true},
        ExchangeCase{"RefusalCarryingZeroIsOk", false, 0x26, 3, Refusal(0, {0}), {}, FT_OK, 0, rcOk, 5, false},
        ExchangeCase{"DeviceCode200", false, 0x2E, 3, Refusal(200, {1}), {}, FT_OK, 0, 200, 5, true},
        ExchangeCase{"RefusalOfExactLengthIsBadReply", false, 0x20, 4, Refusal(5), {}, FT_OK, 0, rcBadReply, 4, true},
        ExchangeCase{
            "AckNeedingTailIsBadReply", false, 0x2E, 3, ReplyFrame(0x6E, {1}), {}, FT_OK, 0, rcBadReply, 4, true},
        ExchangeCase{"WrongAckCode", false, 0x2E, 3, ReplyFrame(0x6A), {}, FT_OK, 0, rcBadReply, 3, true},
        ExchangeCase{"ShortReply", false, 0x20, 4, {0x00, 0x60}, {}, FT_OK, 0, rcReadFailed, 2, true},
        ExchangeCase{
            "ReadStatusFails", false, 0x20, 4, ReplyFrame(0x60, {11}), {FT_IO_ERROR}, FT_OK, 0, rcReadFailed, 4, true},
        ExchangeCase{"WrongCheckNothingWaiting", false, 0x2E, 3, {0x00, 0x6E, 0x00}, {}, FT_OK, 0, rcNoTail, 3, true},
        ExchangeCase{
            "WrongCheckEvenWithTail", false, 0x2E, 3, {0x00, 0x6E, 0x00, 0x01}, {}, FT_OK, 0, rcBadChecksum, 4, true},
        ExchangeCase{
            "TailReadFails", false, 0x26, 3, NotErased, {FT_OK, FT_IO_ERROR}, FT_OK, 0, rcTailReadFailed, 3, true},
        ExchangeCase{"WriteFails", false, 0x2E, 3, ErasedAck, {}, FT_IO_ERROR, 0, rcWriteFailed, 0, true},
        ExchangeCase{"ShortWrite", false, 0x2E, 3, ErasedAck, {}, FT_OK, 1, rcWriteFailed, 0, true},
        ExchangeCase{
            "BulkAcceptsWrongCheckByte", true, 0x2A, 6, {0x00, 0x6A, 1, 2, 3, 0x00}, {}, FT_OK, 0, rcOk, 6, false},
        ExchangeCase{"BulkShortRefusal", true, 0x2A, 6, Refusal(7), {}, FT_OK, 0, rcBulkRefused, 4, true},
        ExchangeCase{"BulkShortOther", true, 0x2A, 6, {0x00, 0x6A, 1}, {}, FT_OK, 0, rcReadFailed, 3, true},
        ExchangeCase{"BulkWrongCode", true, 0x2A, 4, ReplyFrame(0x6B, {1}), {}, FT_OK, 0, rcBadReply, 4, true},
        ExchangeCase{
            "BulkNeverReadsATail", true, 0x2A, 3, Cat(ReplyFrame(0x6A), {1, 2, 3}), {}, FT_OK, 0, rcOk, 3, false}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.Name); });

TEST(Exchange, RefusalDetailStaysInReply) {
  ScriptedPort port;
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  port.Replies.push_back(NotErased);
  std::uint16_t failing = 0x1000;
  EXPECT_EQ(link.CheckErased(0x1000, 0xEA00, failing), rcNotErased);
  EXPECT_EQ(failing, 0x5A3C);
  // A plain acknowledgement (byte 2 is its check byte, not 11) leaves the address alone.
  port.Replies.push_back(ReplyFrame(0x66));
  failing = 0x1000;
  EXPECT_EQ(link.CheckErased(0x1000, 0xEA00, failing), rcOk);
  EXPECT_EQ(failing, 0x1000);
  // Another refusal names no address.
  port.Replies.push_back(Refusal(5, {0}));
  EXPECT_EQ(link.CheckErased(0x1000, 0xEA00, failing), 5);
  EXPECT_EQ(failing, 0x1000);
  // An earlier not-erased refusal still sits in Reply: a check that brings
  // nothing, or a refusal 11 too short to carry an address, names none.
  port.Replies.push_back(NotErased);
  ASSERT_EQ(link.CheckErased(0x1000, 0xEA00, failing), rcNotErased);
  for (const Bytes& reply : {Bytes{}, Refusal(11)}) {
    port.Replies.push_back(reply);
    failing = 0x1000;
    EXPECT_NE(link.CheckErased(0x1000, 0xEA00, failing), rcOk);
    EXPECT_EQ(failing, 0x1000) << reply.size() << " bytes";
  }
}

// Reply[1] keeps an earlier reply's byte: with fewer than two bytes read it
// says nothing about this reply, so a silent loader is a time-out, not a
// refusal.
TEST(Exchange, BulkWithLessThanTwoBytesIsATimeOutWhateverAnEarlierReplyLeft) {
  ScriptedPort port;
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  port.Replies.push_back(Refusal(9));  // leaves 0x7F in Reply[1]
  link.StartFrame(cmdGetVersion, 4);
  link.CloseFrame();
  ASSERT_EQ(link.Exchange(cmdGetVersion), rcBadReply);
  for (const Bytes& reply : {Bytes{}, Bytes{0x00}}) {
    port.Replies.push_back(reply);
    EXPECT_EQ(link.ReadProgramImage(), rcReadFailed) << reply.size() << " bytes";
    EXPECT_EQ(link.FrameBuffers.BytesRead, reply.size());
  }
}

// A tail longer than the room left in Reply is read only up to Reply's end
// and reported as an unverifiable frame.
TEST(Exchange, TailNeverWritesPastReply) {
  ScriptedPort port;
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  const std::uint32_t expected = 65535 + 5;
  port.Replies.push_back(Bytes(expected + 70000, 0x00));
  EXPECT_EQ(link.ReadProgramBlock(0, 65535), rcBadChecksum);
  EXPECT_EQ(link.FrameBuffers.BytesRead, 128000u);  // the reply buffer's size
  ASSERT_EQ(port.ReadLengths.size(), 2u);
  EXPECT_EQ(port.ReadLengths[1], 128000u - 65540u);
}

TEST(Exchange, ClaimedQueueLargerThanWhatArrives) {
  ScriptedPort port;
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  port.QueueOverride = 1000000;
  port.Replies.push_back({0x00, 0x6E, 0x00, 0x01});
  EXPECT_EQ(link.EraseSector(0x1000), rcBadChecksum);
  EXPECT_LE(link.FrameBuffers.BytesRead, FrameBufferSize);
}

}  // namespace
}  // namespace vestrel
