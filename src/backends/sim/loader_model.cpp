// Framing of the loader's input, the fault plan, and the request log. The
// commands themselves are in loader_commands.cpp.

#include "backends/sim/loader_model.h"

#include <algorithm>

#include "backends/sim/reply_frame.h"

namespace vestrel::sim {

namespace {
constexpr std::uint8_t RequestStart = 0x80;
constexpr std::uint8_t FaultCheckFlip = 0x5A;
constexpr std::uint8_t TrailingFill = 0xAA;
constexpr std::uint32_t DefaultExtraBytes = 3;
constexpr std::size_t ShortFrame = 3;    // start, code, check
constexpr std::size_t AddressFrame = 5;  // + one argument word
constexpr std::size_t RangeFrame = 7;    // + two argument words
constexpr std::size_t ImageFrameOverhead = 3;
}  // namespace

LoaderModel::LoaderModel(LoaderConfig config)
    : config_(config),
      program_(config.Kind == LoaderKind::Block ? BlockProgramMemorySize : ImageProgramMemorySize, 0xFF),
      settings_(SettingsMemorySize, 0xFF) {}

// Decides only how many bytes to take, not whether the command is valid; Run refuses later. A
// return of 0 makes Receive wait for more input.
std::size_t LoaderModel::RequestLengthAt(const std::uint8_t* head, std::size_t available) const {
  if (available < 2) return 0;
  const std::uint8_t command = head[1];
  const bool block = config_.Kind == LoaderKind::Block;
  switch (command) {
    case 0x26:
      return block ? RangeFrame : ShortFrame;
    case 0x2A:
    case 0x32:
      return block ? RangeFrame : ShortFrame;
    case 0x2E:
      return AddressFrame;  // the image loader refuses it, but takes the whole frame
    case 0x28:
    case 0x34: {
      if (!block) return (command == 0x28 ? ImageProgramMemorySize : SettingsMemorySize) + ImageFrameOverhead;
      // The count sits in bytes 4 and 5, low byte first: 10 00 means 16 data bytes and a frame of
      // 23.
      if (available < 6) return 0;
      const std::size_t count = static_cast<std::size_t>(head[4]) | (static_cast<std::size_t>(head[5]) << 8);
      return RangeFrame + count;
    }
    default:
      return ShortFrame;  // 0x20, 0x22, 0x24 and unknown codes
  }
}

std::size_t LoaderModel::RequestLengthFor(const std::vector<std::uint8_t>& head) const {
  return RequestLengthAt(head.data(), head.size());
}

// Works from the request alone and assumes success, so it gives the read length even where Run
// would refuse. LongRefusal uses it to outgrow the reply the host waits for.
std::size_t LoaderModel::NormalReplyLength(const std::vector<std::uint8_t>& request) const {
  if (request.size() < 2) return ShortFrame;
  const std::uint8_t command = request[1];
  if (command == 0x20) return 4;
  if (command != 0x2A && command != 0x32) return ShortFrame;
  if (config_.Kind == LoaderKind::Image)
    return (command == 0x2A ? ImageProgramMemorySize : SettingsMemorySize) + ImageFrameOverhead;
  if (request.size() < RangeFrame) return ShortFrame;
  return static_cast<std::size_t>(WordAt(request, 4)) + 5;
}

void LoaderModel::Receive(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out,
                          std::vector<LoaderReply>* replies) {
  // Reset even when the call takes no bytes, so LastBusyUs never reports an earlier call's work.
  lastBusyUs_ = 0;
  if (gone_ || data == nullptr || length == 0) return;
  pending_.insert(pending_.end(), data, data + length);
  while (true) {
    while (pendingHead_ < pending_.size() && pending_[pendingHead_] != RequestStart) ++pendingHead_;
    const std::size_t available = pending_.size() - pendingHead_;
    if (available == 0) break;
    const std::size_t frameLength = RequestLengthAt(pending_.data() + pendingHead_, available);
    // An incomplete frame stays in `pending_` and is measured afresh on the next call.
    if (frameLength == 0 || available < frameLength) break;
    std::vector<std::uint8_t> frame;
    // Moving avoids copying a large image write. `pendingHead_` is already 0, so clearing the
    // moved-from vector leaves the two in step.
    if (pendingHead_ == 0 && frameLength == pending_.size()) {
      frame = std::move(pending_);  // the usual case: the input is exactly one frame
      pending_.clear();
    } else {
      const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(pendingHead_);
      frame.assign(first, first + static_cast<std::ptrdiff_t>(frameLength));
      // Only the head moves on; taken bytes are erased once, after the loop, rather than shifting
      // the rest for each frame.
      pendingHead_ += frameLength;
    }
    LoaderReply record;
    // `lastBusyUs_` adds up over the whole call, so each record gets the difference.
    const std::uint64_t busyBefore = lastBusyUs_;
    Execute(std::move(frame), out, record);
    record.End = out.size();
    record.BusyUs = lastBusyUs_ - busyBefore;
    if (replies != nullptr) replies->push_back(record);
    // Once the chip has dropped off, the rest of the input is thrown away; the request that caused
    // it still got its record.
    if (gone_) {
      ResetInput();
      return;
    }
  }
  if (pendingHead_ == pending_.size()) {
    ResetInput();
  } else if (pendingHead_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingHead_));
    pendingHead_ = 0;
  }
}

void LoaderModel::ResetInput() {
  pending_.clear();
  pendingHead_ = 0;
}

// Drops the older half, plus one, when the new request would pass the budget. Full image writes of
// 120579 bytes fit 556 times into 64 MiB; the 557th first removes 279.
void LoaderModel::LogRequest(std::vector<std::uint8_t>&& request) {
  if (!logging_) return;
  if (loggedBytes_ + request.size() > RequestLogBudget && !requests_.empty()) {
    const auto half = static_cast<std::ptrdiff_t>(requests_.size() / 2 + 1);
    for (auto it = requests_.begin(); it != requests_.begin() + half; ++it) loggedBytes_ -= it->size();
    requests_.erase(requests_.begin(), requests_.begin() + half);
  }
  loggedBytes_ += request.size();
  requests_.push_back(std::move(request));
}

// Runs before the check sum is tested, so a request with a wrong sum counts too. With Occurrence 2
// on 0x28, the first write sets Seen to 1 and runs normally, the second fires. The loop goes on
// after a choice so that later faults keep counting; if several are due, the first added wins.
Fault* LoaderModel::MatchFault(const std::vector<std::uint8_t>& request) {
  Fault* chosen = nullptr;
  for (Fault& fault : faults_.Faults()) {
    if (fault.Fired || request[1] != fault.Command) continue;
    if (fault.Address.has_value() && (request.size() < AddressFrame || WordAt(request, 2) != *fault.Address)) continue;
    ++fault.Seen;
    if (chosen == nullptr && fault.Seen == fault.Occurrence) chosen = &fault;
  }
  return chosen;
}

void LoaderModel::Execute(std::vector<std::uint8_t>&& request, std::vector<std::uint8_t>& out, LoaderReply& record) {
  Fault* fault = MatchFault(request);
  if (fault == nullptr) {
    lastBusyUs_ += Run(request, out);
  } else {
    ExecuteFaulted(*fault, request, out, record);
  }
  // Logged last, because the move gives away `request`, which the run still needs.
  LogRequest(std::move(request));
}

void LoaderModel::ExecuteFaulted(Fault& fault, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& out,
                                 LoaderReply& record) {
  fault.Fired = true;
  const bool executes = fault.Kind == FaultKind::ShortAnswer || fault.Kind == FaultKind::BadCheckByte ||
                        fault.Kind == FaultKind::TrailingBytes || fault.Kind == FaultKind::LateReply ||
                        fault.Kind == FaultKind::SplitReply;
  // Faults that skip the request still cost the decoding.
  if (!executes) lastBusyUs_ += LoaderTiming::RequestUs;
  switch (fault.Kind) {
    case FaultKind::LateReply:
      lastBusyUs_ += Run(request, out);
      record.Late = true;
      record.LateMs = fault.DelayMs;
      return;
    case FaultKind::SplitReply: {
      const std::size_t start = out.size();
      lastBusyUs_ += Run(request, out);
      const std::size_t length = out.size() - start;
      if (length < 2) return;  // nothing to split
      // The clamp keeps both parts non-empty: a 4-byte reply splits after 2 bytes by default, and
      // after 3 when Count is 9.
      record.PauseAt = std::clamp<std::size_t>(fault.Count ? fault.Count : length / 2, 1, length - 1);
      record.PauseMs = fault.DelayMs;
      return;
    }
    case FaultKind::DropOffBus:
      // Receive sees the flag right after this request and ignores input until PlugIn.
      gone_ = true;
      return;
    case FaultKind::Silent:
      return;
    case FaultKind::Refuse:
      AppendRefusal(out, config_.ReplyByte0, fault.Code);
      return;
    case FaultKind::LongRefusal: {
      // Longer than the reply the host expects, and its first part never
      // sums to 0xFF, so that the host completes it from the queue.
      const std::size_t normal = NormalReplyLength(request);
      // The minimum of 6 leaves room for the two detail bytes filled below. A 0x28 request
      // normally gets 3 bytes and here gets 3 + 3 = 6; a 16-byte block read gets 21 + 3 = 24.
      const std::size_t total = std::max<std::size_t>(normal + (fault.Count ? fault.Count : DefaultExtraBytes), 6);
      std::vector<std::uint8_t> details(total - 4, 0);
      if (request.size() >= AddressFrame) {
        details[0] = request[2];
        details[1] = request[3];
      }
      std::vector<std::uint8_t> frame;
      AppendRefusal(frame, config_.ReplyByte0, fault.Code, details);
      // First `normal` bytes summing to 0xFF would look like a finished reply. Raising the lead by
      // one turns that sum into 0x00; the old check byte then no longer fits and is replaced.
      if (SumOf(frame.data(), normal) == 0xFF) {
        frame[0] = static_cast<std::uint8_t>(config_.ReplyByte0 + 1);
        frame.pop_back();
        CloseReply(frame, 0);
      }
      out.insert(out.end(), frame.begin(), frame.end());
      return;
    }
    case FaultKind::ShortAnswer:
    case FaultKind::BadCheckByte:
    case FaultKind::TrailingBytes: {
      // Built apart from `out` so the damage can't reach earlier replies.
      std::vector<std::uint8_t> reply;
      lastBusyUs_ += Run(request, reply);
      if (reply.empty()) return;
      if (fault.Kind == FaultKind::ShortAnswer) {
        // At least one byte goes missing whatever Count says: a 4-byte reply with Count 10 keeps
        // 3.
        std::size_t keep = fault.Count ? fault.Count : reply.size() / 2;
        reply.resize(std::min(keep, reply.size() - 1));
      } else if (fault.Kind == FaultKind::BadCheckByte) {
        reply.back() = static_cast<std::uint8_t>(reply.back() ^ FaultCheckFlip);
      } else {
        reply.insert(reply.end(), fault.Count ? fault.Count : DefaultExtraBytes, TrailingFill);
      }
      out.insert(out.end(), reply.begin(), reply.end());
      return;
    }
  }
}

}  // namespace vestrel::sim
