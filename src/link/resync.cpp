// Keeping the link in step with the loader.
//
// A reply frame carries nothing that says which request it answers; the
// host knows only that the loader answers its requests one at a time, in
// order. After an exchange fails the loader may still owe that request's
// reply (it was slow, or its reply was cut short), and a reply that lands
// while a later exchange waits would be taken for that exchange's answer.
// So:
//  - a failed exchange drains the line: it purges both queues, then watches
//    the line until no byte has come for a quiet period, purging whatever
//    comes. The quiet period is the failed command's reply window (at most
//    LongQuietCapMs) when the loader may still be answering, and only the
//    time a short reply can wait in the chip when the loader did answer (a
//    refusal, a wrong reply code) or when the request was for the version,
//    whose replies all say the same. The watch is bounded, so a line that
//    never falls quiet cannot hold the link.
//  - bytes that wait before a request goes out cannot answer it: every
//    exchange drops them first (one look at the receive queue).
//  - until an exchange has succeeded on a quiet line the link is out of
//    step: once an exchange has a good reply it watches the line for the
//    short quiet period. A reply
//    that follows means the one taken answered an earlier request: as the
//    loader answers in order, the last whole reply is this request's and is
//    taken instead; anything else fails the exchange.
// While exchanges succeed, this costs one look at the queue per exchange.

#include <algorithm>
#include <cstring>

#include "link/usbtbp.h"

namespace vestrel {

namespace {

constexpr std::uint8_t GoodSum = 0xFF;

// The codes the host gives when no whole reply came: the loader may still
// be answering the request.
bool ReplyMayStillCome(ResultCode result) {
  switch (result) {
    case rcWriteFailed:
    case rcReadFailed:
    case rcNoTail:
    case rcTailReadFailed:
    case rcBadChecksum:
    case rcBulkRefused:
      return true;
    default:
      return false;
  }
}

struct LineWatch {
  std::uint32_t Arrived = 0;  // bytes that came while the line was watched
  std::uint32_t WaitedMs = 0;
  bool Quiet = false;  // the quiet period was reached
};

// Watches the receive queue until nothing has come for `quietMs`, purging
// what comes when `purge` is set. Stops at once when the port cannot say
// (no chip open, the chip gone).
LineWatch WatchLine(D2xxPort& port, Sleeper& sleeper, FT_HANDLE handle, std::uint32_t quietMs, bool purge) {
  LineWatch watch;
  std::uint32_t quiet = 0;
  std::uint32_t waited = 0;
  std::uint32_t waiting = 0;
  while (quiet < quietMs && waited < quietMs + Usbtbp::WatchLimitMs) {
    sleeper.SleepMs(Usbtbp::WatchSliceMs);
    quiet += Usbtbp::WatchSliceMs;
    waited += Usbtbp::WatchSliceMs;
    std::uint32_t rx = 0;
    std::uint32_t tx = 0;
    std::uint32_t events = 0;
    watch.WaitedMs = waited;
    if (port.FT_GetStatus(handle, &rx, &tx, &events) != FT_OK) return watch;
    if (rx > waiting) {
      watch.Arrived += rx - waiting;
      quiet = 0;
    }
    waiting = rx;
    if (purge && rx > 0) {
      port.FT_Purge(handle, PurgeBoth);
      waiting = 0;
    }
  }
  watch.Quiet = quiet >= quietMs;
  return watch;
}

}  // namespace

std::uint32_t Usbtbp::ShortQuietMs() const {
  return 2U * latencyMs_ + ShortQuietMarginMs;
}

void Usbtbp::DropStale() {
  std::uint32_t rx = 0;
  std::uint32_t tx = 0;
  std::uint32_t events = 0;
  if (port_.FT_GetStatus(DeviceLink.Handle, &rx, &tx, &events) != FT_OK || rx == 0) return;
  port_.FT_Purge(DeviceLink.Handle, PurgeBoth);
  if (observer_ != nullptr) observer_->OnResync(ResyncEvent::DroppedBeforeRequest, rx, 0);
}

void Usbtbp::Drain(std::uint8_t command, ResultCode result) {
  port_.FT_Purge(DeviceLink.Handle, PurgeBoth);
  inStep_ = false;
  if (DeviceLink.Handle == 0) return;
  std::uint32_t quietMs = ShortQuietMs();
  if (command != cmdGetVersion && ReplyMayStillCome(result))
    quietMs = std::max(quietMs, std::min(readTimeoutMs_, LongQuietCapMs));
  const LineWatch watch = WatchLine(port_, sleeper_, DeviceLink.Handle, quietMs, true);
  if (observer_ != nullptr) observer_->OnResync(ResyncEvent::Drained, watch.Arrived, watch.WaitedMs);
}

ResultCode Usbtbp::ConfirmInStep(std::uint8_t command, bool bulk) {
  auto& fb = FrameBuffers;
  const LineWatch watch = WatchLine(port_, sleeper_, DeviceLink.Handle, ShortQuietMs(), false);
  if (watch.Arrived == 0 && watch.Quiet) {
    inStep_ = true;
    return rcOk;
  }
  // Something followed the reply taken, so that reply answered an earlier
  // request. Whole replies only: the last of them is this request's.
  const auto expected = static_cast<std::uint32_t>(fb.ExpectedReplyLength);
  const std::uint32_t waiting = watch.Arrived;
  if (!watch.Quiet || waiting % expected != 0 || waiting > FrameBufferSize) return rcBadReply;
  std::uint32_t got = 0;
  DeviceLink.LastStatus = port_.FT_Read(DeviceLink.Handle, fb.Reply.data(), waiting, &got);
  if (DeviceLink.LastStatus != FT_OK || got != waiting) {
    fb.BytesRead = std::min(got, waiting);
    return rcBadReply;
  }
  if (waiting > expected) std::memmove(fb.Reply.data(), fb.Reply.data() + (waiting - expected), expected);
  fb.BytesRead = expected;
  if (fb.Reply[1] != AckCode(command) || (!bulk && FrameSum(ReceivedReply()) != GoodSum)) return rcBadReply;
  if (observer_ != nullptr) observer_->OnResync(ResyncEvent::LaterReplyTaken, waiting, watch.WaitedMs);
  inStep_ = true;
  return rcOk;
}

}  // namespace vestrel
