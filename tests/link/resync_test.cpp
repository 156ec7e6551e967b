// Keeping the link in step with the loader: a reply, or part of one, that
// comes after its exchange ended is never taken for a later request's.

#include <algorithm>

#include <gtest/gtest.h>

#include "link/scripted_port.h"
#include "link/usbtbp.h"
#include "support/frames.h"

namespace vestrel {
namespace {

using testing::ReplyFrame;
using testing::ScriptedPort;
using Bytes = std::vector<std::uint8_t>;

Bytes VersionReply(std::uint8_t version) {
  return ReplyFrame(AckCode(cmdGetVersion), {version});
}

Bytes BlockReply(std::uint8_t fill) {
  return ReplyFrame(AckCode(cmdReadProgram), Bytes(2 + 128, fill));
}

// What the link tells its observer (--trace) of what it dropped.
struct ResyncSeen {
  ResyncEvent Event;
  std::uint32_t Bytes;
  std::uint32_t WaitedMs;
};
class ResyncRecorder final : public FrameObserver {
 public:
  std::vector<ResyncSeen> Seen;
  void OnRequest(std::span<const std::uint8_t>) override {}
  void OnReply(std::span<const std::uint8_t>, ResultCode) override {}
  void OnResync(ResyncEvent event, std::uint32_t bytes, std::uint32_t waitedMs) override {
    Seen.push_back({event, bytes, waitedMs});
  }
};

struct Fixture {
  ScriptedPort Port;
  Usbtbp Link{Port, Port};
  ResyncRecorder Observer;
  Fixture() {
    Link.SetObserver(&Observer);
    EXPECT_TRUE(Link.OpenLink());
    Port.Calls.clear();
    Port.Sleeps.clear();
    Port.SleptMs = 0;
    Port.Purges = 0;
  }
  // The block read of 128 bytes at 0x1000 fails: the loader has not
  // answered within the read time-out.
  void FailABlockRead() {
    Port.Replies.push_back({});
    ASSERT_EQ(Link.ReadProgramBlock(0x1000, 128), rcReadFailed);
    ASSERT_FALSE(Link.InStep());
  }
};

TEST(Resync, SucceedingExchangesNeitherWaitNorPurge) {
  Fixture f;
  for (std::uint8_t i = 0; i < 3; ++i) {
    f.Port.Replies.push_back(BlockReply(i));
    EXPECT_EQ(f.Link.ReadProgramBlock(0x1000, 128), rcOk);
  }
  EXPECT_EQ(f.Port.SleptMs, 0u);
  EXPECT_EQ(f.Port.Purges, 0u);
  EXPECT_TRUE(f.Link.InStep());
}

TEST(Resync, BytesWaitingBeforeTheRequestAreNotItsAnswer) {
  Fixture f;
  f.Port.Rx.assign({0x00, 0x60, 11, 0x34});  // left by someone else's request
  f.Port.Replies.push_back(VersionReply(12));
  EXPECT_EQ(f.Link.ReadLoaderVersion(), rcOk);
  EXPECT_EQ(f.Link.DeviceLink.Version, 12);
  EXPECT_TRUE(f.Port.Rx.empty());
  ASSERT_EQ(f.Observer.Seen.size(), 1u);
  EXPECT_EQ(f.Observer.Seen[0].Event, ResyncEvent::DroppedBeforeRequest);
  EXPECT_EQ(f.Observer.Seen[0].Bytes, 4u);
}

// The reply of a failed block read lands half a second after its time-out:
// the failed exchange waits for the line to fall quiet and drops it, so the
// next request gets its own answer and nothing is left behind.
TEST(Resync, AFailedExchangeDropsTheReplyThatComesLate) {
  Fixture f;
  f.Port.Arrivals.push_back({500, BlockReply(0xAA)});
  f.FailABlockRead();
  EXPECT_TRUE(f.Port.Arrivals.empty());
  EXPECT_TRUE(f.Port.Rx.empty());
  EXPECT_GE(f.Port.SleptMs, 500u + 1000u) << "quiet for the command's reply window after the late bytes";
  ASSERT_EQ(f.Observer.Seen.size(), 1u);
  EXPECT_EQ(f.Observer.Seen[0].Event, ResyncEvent::Drained);
  EXPECT_EQ(f.Observer.Seen[0].Bytes, 133u);
  EXPECT_EQ(f.Observer.Seen[0].WaitedMs, f.Port.SleptMs);

  f.Port.Replies.push_back(BlockReply(0x11));
  EXPECT_EQ(f.Link.ReadProgramBlock(0x1080, 128), rcOk);
  EXPECT_EQ(f.Link.FrameBuffers.Reply[Usbtbp::BlockDataOffset], 0x11);
  EXPECT_TRUE(f.Link.InStep());
  EXPECT_TRUE(f.Port.Rx.empty());
}

// The drain is bounded: a line that never falls quiet does not hold the link.
TEST(Resync, ALineThatNeverFallsQuietIsLeftAfterABoundedWait) {
  Fixture f;
  for (std::uint32_t ms = 10; ms < 20000; ms += 10) f.Port.Arrivals.push_back({ms, {0x55}});
  f.FailABlockRead();
  EXPECT_LE(f.Port.SleptMs, 1000u + Usbtbp::WatchLimitMs);
}

// Out of step, a good reply followed by another whole reply: the first
// answered an earlier request, the second is this one's.
TEST(Resync, TheLastWholeReplyIsTheAnswer) {
  Fixture f;
  f.FailABlockRead();
  f.Port.Replies.push_back(BlockReply(0xAA));                          // the late reply to 0x1000
  f.Port.Arrivals.push_back({f.Port.SleptMs + 30, BlockReply(0x22)});  // this request's
  EXPECT_EQ(f.Link.ReadProgramBlock(0x1000, 128), rcOk);
  EXPECT_EQ(f.Link.FrameBuffers.Reply[Usbtbp::BlockDataOffset], 0x22);
  EXPECT_EQ(f.Link.FrameBuffers.BytesRead, 133u);
  EXPECT_TRUE(f.Link.InStep());
  EXPECT_EQ(f.Observer.Seen.back().Event, ResyncEvent::LaterReplyTaken);
  EXPECT_EQ(f.Observer.Seen.back().Bytes, 133u);
  EXPECT_TRUE(f.Port.Rx.empty());
}

// Out of step, anything but whole replies following the one taken means
// the exchange cannot know which bytes are its answer.
TEST(Resync, PartOfAReplyFollowingFailsTheExchange) {
  const Bytes tails[] = {{0x00, 0x6A}, Bytes(133 + 7, 0x00), ReplyFrame(AckCode(cmdReadProgram) ^ 1, Bytes(130, 0))};
  for (const Bytes& tail : tails) {
    SCOPED_TRACE(tail.size());
    Fixture f;
    f.FailABlockRead();
    f.Port.Replies.push_back(BlockReply(0xAA));
    f.Port.Arrivals.push_back({f.Port.SleptMs + 30, tail});
    EXPECT_EQ(f.Link.ReadProgramBlock(0x1000, 128), rcBadReply);
    EXPECT_FALSE(f.Link.InStep());
    EXPECT_TRUE(f.Port.Rx.empty());
  }
}

// Each failed version attempt of the probe waits only as long as a short
// reply can take: a late version reply says what a timely one says.
TEST(Resync, AProbeAttemptThatFailsWaitsOnlyAShortQuietPeriod) {
  Fixture f;
  f.Port.Replies.push_back({});
  EXPECT_EQ(f.Link.ReadLoaderVersion(), rcReadFailed);
  const std::uint32_t shortQuiet = 2u * LatencyTimerMs + Usbtbp::ShortQuietMarginMs;
  EXPECT_GE(f.Port.SleptMs, shortQuiet);
  EXPECT_LT(f.Port.SleptMs, shortQuiet + Usbtbp::WatchSliceMs);
}

// A loader late at power-up: its first version reply comes after the first
// attempt gave up. The probe still succeeds, and what follows is in step.
TEST(Resync, ALateFirstVersionReplyLeavesNothingForTheNextCommand) {
  Fixture f;
  f.Port.Replies = {{}, VersionReply(11)};
  f.Port.Arrivals.push_back({100, VersionReply(11)});
  EXPECT_EQ(f.Link.ProbeLoaderVersion(), rcOk);
  EXPECT_EQ(f.Link.DeviceLink.Version, 11);
  EXPECT_TRUE(f.Link.InStep());
  f.Port.Replies.push_back(ReplyFrame(AckCode(cmdEraseSector)));
  EXPECT_EQ(f.Link.EraseSector(0x1000), rcOk);
  EXPECT_TRUE(f.Port.Rx.empty());
}

}  // namespace
}  // namespace vestrel
