// One request frame out, one reply frame in, condensed into a ResultCode.
//
// Reply frame:
//   offset 0      1 byte   not interpreted (counts in the sum)
//   offset 1      1 byte   command | 0x40 (acknowledgement) or 0x7F (refusal)
//   offset 2..    n bytes  acknowledgement data, or the device's result code
//                          followed by detail bytes
//   last          1 byte   check byte: the 8-bit sum of the frame is 0xFF
//
// Replies are checked in a fixed order: write, read length, check byte and
// reply code; a wrong check byte is taken for the head of a longer refusal
// and completed from the receive queue. A failed exchange leaves the line
// drained and the link out of step until an exchange succeeds on a quiet
// line (link/resync.cpp).

#include <algorithm>

#include "link/usbtbp.h"

namespace vestrel {

namespace {
constexpr std::uint8_t GoodSum = 0xFF;
}  // namespace

ResultCode Usbtbp::Finish(std::uint8_t command, ResultCode result) {
  if (observer_ != nullptr)
    observer_->OnReply(result == rcWriteFailed ? std::span<const std::uint8_t>() : ReceivedReply(), result);
  if (result != rcOk) Drain(command, result);
  return result;
}

bool Usbtbp::SendRequest() {
  auto& fb = FrameBuffers;
  auto& link = DeviceLink;
  // A frame that overflowed Request is never sent.
  if (fb.Overflow || fb.RequestLength <= 0) return false;
  const auto length = static_cast<std::uint32_t>(fb.RequestLength);
  if (observer_ != nullptr) observer_->OnRequest(RequestFrame());
  link.LastStatus = port_.FT_Write(link.Handle, fb.Request.data(), length, &fb.BytesWritten);
  return link.LastStatus == FT_OK && fb.BytesWritten == length;
}

bool Usbtbp::ReadExpectedReply() {
  auto& fb = FrameBuffers;
  if (fb.ExpectedReplyLength < 2 || static_cast<std::uint32_t>(fb.ExpectedReplyLength) > FrameBufferSize) return false;
  const auto expected = static_cast<std::uint32_t>(fb.ExpectedReplyLength);
  DeviceLink.LastStatus = port_.FT_Read(DeviceLink.Handle, fb.Reply.data(), expected, &fb.BytesRead);
  if (fb.BytesRead > expected) {  // a backend that claims more than it was given room for
    fb.BytesRead = expected;
    return false;
  }
  return DeviceLink.LastStatus == FT_OK && fb.BytesRead == expected;
}

ResultCode Usbtbp::ExchangeOnce(std::uint8_t command) {
  auto& fb = FrameBuffers;
  auto& link = DeviceLink;

  // 1-4: the whole request in one write, then exactly the expected reply length.
  if (!SendRequest()) return rcWriteFailed;
  if (!ReadExpectedReply()) return rcReadFailed;
  const auto expected = static_cast<std::uint32_t>(fb.ExpectedReplyLength);

  // 5: a complete frame of the expected length.
  if (FrameSum(ReceivedReply()) == GoodSum) return fb.Reply[1] == AckCode(command) ? rcOk : rcBadReply;

  // 6: wrong check byte: the head of a longer refusal, or garbage.
  port_.FT_GetStatus(link.Handle, &fb.RxQueue, &fb.TxQueue, &fb.EventStatus);
  if (fb.RxQueue == 0) return rcNoTail;

  // 7: read what waits, directly behind the head, but never past Reply.
  const std::uint32_t room = FrameBufferSize - expected;
  const std::uint32_t wanted = std::min(fb.RxQueue, room);
  link.LastStatus = port_.FT_Read(link.Handle, fb.Reply.data() + expected, wanted, &fb.BytesRead);
  if (fb.BytesRead > wanted) fb.BytesRead = wanted;
  if (link.LastStatus != FT_OK) return rcTailReadFailed;

  // 8: the whole frame. A refusal too long for Reply cannot be checked.
  fb.BytesRead += expected;
  if (fb.RxQueue > room || FrameSum(ReceivedReply()) != GoodSum) return rcBadChecksum;
  return fb.Reply[1] == RefusalCode ? fb.Reply[2] : rcBadReply;
}

ResultCode Usbtbp::ExchangeBulkOnce(std::uint8_t command) {
  const auto& reply = FrameBuffers.Reply;
  if (!SendRequest()) return rcWriteFailed;
  // A refusal is told by this reply's byte 1; with fewer than two bytes
  // read, Reply[1] is an earlier reply's and says nothing. The check byte is
  // not tested.
  if (!ReadExpectedReply())
    return FrameBuffers.BytesRead >= 2 && reply[1] == RefusalCode ? rcBulkRefused : rcReadFailed;
  return reply[1] == AckCode(command) ? rcOk : rcBadReply;
}

ResultCode Usbtbp::Exchange(std::uint8_t command) {
  DropStale();
  ResultCode result = ExchangeOnce(command);
  if (result == rcOk && !inStep_) result = ConfirmInStep(command, false);
  return Finish(command, result);
}

ResultCode Usbtbp::ExchangeBulk(std::uint8_t command) {
  DropStale();
  ResultCode result = ExchangeBulkOnce(command);
  if (result == rcOk && !inStep_) result = ConfirmInStep(command, true);
  return Finish(command, result);
}

}  // namespace vestrel
