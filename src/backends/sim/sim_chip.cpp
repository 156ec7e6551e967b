/*
 * Models the chip between host and loader in virtual time: a D2XX call that takes time moves the
 * clock. What the host writes goes to the loader, whose replies join one byte stream, with
 * segments telling when each byte enters the chip. Three marks divide the stream, readPos_ <=
 * visibleEnd_ <= deliveredEnd_: read by the host, readable, and sent over USB. Deliver() moves the
 * last two up to a given time, so it has to run before a timing setting changes or the chip's
 * buffers are dropped.
 */
#include "backends/sim/sim_chip.h"

#include <algorithm>
#include <cstring>

namespace vestrel::sim {

namespace {
constexpr FT_HANDLE HandleBase = 0x5720000;
constexpr std::uint32_t HandleSpan = 0xFFFF;
constexpr std::uint64_t UsPerMs = 1000;
constexpr std::size_t CompactThreshold = std::size_t{1} << 20;

std::uint32_t Clamp32(std::size_t value) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(value, UINT32_MAX));
}
}  // namespace

SimChip::SimChip(ChipConfig chip, LoaderConfig loader) : config_(std::move(chip)), loader_(loader) {}

// Hands `status` back so that a call can log and return in one step. A full log loses its older
// half at once, which keeps such moves rare.
FT_STATUS SimChip::Note(const char* name, std::uint32_t a, std::uint32_t b, FT_STATUS status, std::uint64_t atUs) {
  if (!logging_) return status;
  if (calls_.size() >= CallLogLimit)
    calls_.erase(calls_.begin(), calls_.begin() + static_cast<std::ptrdiff_t>(calls_.size() / 2));
  calls_.push_back(PortCall{name, a, b, status, atUs});
  return status;
}

// Brings the chip back as a new connection: the host has to open it again, a handle from before is
// refused, and unread bytes are lost.
void SimChip::PlugIn() {
  dropped_ = false;
  loader_.PlugIn();
  open_ = false;
  handle_ = 0;
  DropIncoming();
}

// A chip that is gone gives an I/O error whatever the handle. Handle 0 is refused explicitly
// because handle_ is 0 while the port is closed.
FT_STATUS SimChip::CheckHandle(FT_HANDLE handle) const {
  if (Gone()) return FT_IO_ERROR;
  if (!open_ || handle == 0 || handle != handle_) return FT_INVALID_HANDLE;
  return FT_OK;
}

std::string SimChip::LastErrorText() const {
  return Gone() ? "simulated chip " + config_.Serial + " dropped off the bus" : std::string{};
}

// ---- the chip's IN side ----

std::uint64_t SimChip::LatencyUs() const {
  // A setting of 0 counts as 1 ms, which also keeps the tick calculations from dividing by zero.
  return std::max<std::uint64_t>(latencyMs_, 1) * UsPerMs;
}

// A byte is in the chip once it has been sent completely, hence the + 1: in a segment starting at
// 1000 with 10 µs a byte, the third byte enters at 1030.
std::uint64_t SimChip::EnterUs(std::size_t index) const {
  for (const Segment& segment : segments_) {
    if (index >= segment.Begin && index < segment.End)
      return segment.StartUs + (index - segment.Begin + 1) * config_.DeviceByteUs;
  }
  return clock_.NowUs();  // not in flight: already in the chip
}

// The reverse of EnterUs(): the index just past the last byte in the chip at `atUs`. In a long
// segment starting at 1000 with 10 µs a byte, 1025 gives its begin + 2. Stopping at the first
// unfinished segment is right because segments are queued in order of time as well as position.
std::size_t SimChip::EnteredBy(std::uint64_t atUs) const {
  for (const Segment& segment : segments_) {
    // At least 1, as it is a divisor.
    const std::uint64_t byteUs = std::max<std::uint32_t>(config_.DeviceByteUs, 1);
    const std::uint64_t entered = atUs > segment.StartUs ? (atUs - segment.StartUs) / byteUs : 0;
    if (entered < segment.End - segment.Begin) return segment.Begin + static_cast<std::size_t>(entered);
  }
  return stream_.size();
}

// Works out the next USB packet and changes nothing; Deliver() applies it. A full packet goes if
// it is ready by the next latency tick. Otherwise the tick sends what has entered, unless an event
// character sends it sooner. A count of 0 with a true result is the empty packet that completes a
// request.
bool SimChip::NextPacket(std::uint64_t& atUs, std::size_t& count) const {
  const std::uint64_t latencyUs = LatencyUs();
  // The driver's request holds packets and nothing enters the chip before
  // the timer runs out: the status bytes alone complete the request.
  if (deliveredEnd_ > visibleEnd_ &&
      (deliveredEnd_ >= stream_.size() || EnterUs(deliveredEnd_) > lastPacketUs_ + latencyUs)) {
    atUs = lastPacketUs_ + latencyUs;
    count = 0;
    return true;
  }
  if (deliveredEnd_ >= stream_.size()) return false;
  // The first tick of the latency timer at which the next byte is in the chip.
  const std::uint64_t first = EnterUs(deliveredEnd_);
  // Rounds up to whole ticks: with a 16 ms latency, the last packet at 0 and the byte entering at
  // 20000, this gives 2 ticks, so the packet goes at 32000.
  const std::uint64_t ticks = first > lastPacketUs_ ? (first - lastPacketUs_ + latencyUs - 1) / latencyUs : 1;
  const std::uint64_t tickUs = lastPacketUs_ + std::max<std::uint64_t>(ticks, 1) * latencyUs;
  if (stream_.size() - deliveredEnd_ >= UsbTiming::InPacketData) {
    // A full packet, as soon as its bytes are there and the bus is free.
    const std::uint64_t fullUs =
        std::max(EnterUs(deliveredEnd_ + UsbTiming::InPacketData - 1), lastPacketUs_) + UsbTiming::PacketUs;
    if (fullUs <= tickUs) {
      atUs = fullUs;
      count = UsbTiming::InPacketData;
      return true;
    }
  }
  // The timer runs out first: what waits goes.
  atUs = tickUs;
  count = std::min<std::size_t>(EnteredBy(tickUs) - deliveredEnd_, UsbTiming::InPacketData);
  std::uint64_t eventUs = 0;
  std::size_t eventCount = 0;
  // At equal times the larger packet is taken.
  if (EventPacket(eventUs, eventCount) && (eventUs < atUs || (eventUs == atUs && eventCount > count))) {
    atUs = eventUs;
    count = eventCount;
  }
  return count > 0;
}

// Finds the first event character that sends a packet early. The packet runs up to and including
// it: with 10 bytes delivered and the character at index 14, it holds 5 bytes, cut to one packet's
// data if longer.
bool SimChip::EventPacket(std::uint64_t& atUs, std::size_t& count) const {
  if (!eventOn_) return false;
  // Bytes before eventFrom_ were in the chip before the character was set, so they cannot trigger
  // a packet.
  std::size_t from = std::max(deliveredEnd_, eventFrom_);
  while (from < stream_.size()) {
    const auto hit = std::find(stream_.begin() + static_cast<std::ptrdiff_t>(from), stream_.end(), eventChar_);
    if (hit == stream_.end()) return false;
    const auto index = static_cast<std::size_t>(hit - stream_.begin());
    const std::uint64_t enterUs = EnterUs(index);
    // The first byte held counts only when it came while the bytes of the
    // (full) packet sent last were still in the chip.
    if (index > deliveredEnd_ || enterUs < lastPacketUs_) {
      atUs = std::max(enterUs, lastPacketUs_) + UsbTiming::PacketUs;
      count = std::min<std::size_t>(index + 1 - deliveredEnd_, UsbTiming::InPacketData);
      return true;
    }
    // This character sends nothing, but a later one still can.
    from = index + 1;
  }
  return false;
}

// Sends every packet due by `nowUs`. Bytes become readable per request and not per packet: full
// packets wait in deliveredEnd_ until a short one, or the last the request can hold, moves
// visibleEnd_ up.
void SimChip::Deliver(std::uint64_t nowUs) {
  std::uint64_t atUs = 0;
  std::size_t count = 0;
  while (NextPacket(atUs, count) && atUs <= nowUs) {
    deliveredEnd_ += count;
    lastPacketUs_ = atUs;
    // A short packet, or the request's last, completes the driver's request.
    if (count < UsbTiming::InPacketData || ++requestPackets_ == UsbTiming::PacketsPerRequest) {
      visibleEnd_ = deliveredEnd_;
      requestPackets_ = 0;
    }
    while (!segments_.empty() && segments_.front().End <= deliveredEnd_) segments_.pop_front();
  }
}

// Moves the start of the latency period on by whole ticks, so that their rhythm is kept: from 0
// with 16 ms, a call at 50000 moves it to 48000.
void SimChip::IdleTicksTo(std::uint64_t nowUs) {
  if (nowUs <= lastPacketUs_) return;
  const std::uint64_t latencyUs = LatencyUs();
  lastPacketUs_ += (nowUs - lastPacketUs_) / latencyUs * latencyUs;
}

// Discards what the driver holds and what has entered the chip by `nowUs`. Bytes that enter later
// stay in the stream with their times and arrive as if nothing had happened.
void SimChip::DropChipBuffers(std::uint64_t nowUs) {
  Deliver(nowUs);
  const std::size_t cut = std::max(deliveredEnd_, EnteredBy(nowUs));
  readPos_ = cut;
  visibleEnd_ = cut;
  deliveredEnd_ = cut;
  requestPackets_ = 0;
  while (!segments_.empty() && segments_.front().End <= cut) segments_.pop_front();
  Compact();
}

// Forgets the whole stream, including bytes the loader has yet to send. The time of the last
// packet stays, so a caller that wants the latency period to start afresh sets it itself.
void SimChip::DropIncoming() {
  stream_.clear();
  eventFrom_ = 0;
  readPos_ = 0;
  visibleEnd_ = 0;
  deliveredEnd_ = 0;
  requestPackets_ = 0;
  segments_.clear();
}

// Drops bytes already read from the front of the stream. All positions shift with it, so an index
// taken before this call must not be used after it.
void SimChip::Compact() {
  if (readPos_ == stream_.size()) {
    DropIncoming();
    return;
  }
  // Erasing moves the unread rest, so it waits until at least 1 MiB has been read and that makes
  // up half the stream.
  if (readPos_ < CompactThreshold || readPos_ < stream_.size() / 2) return;
  stream_.erase(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(readPos_));
  visibleEnd_ -= readPos_;
  deliveredEnd_ -= readPos_;
  eventFrom_ = eventFrom_ > readPos_ ? eventFrom_ - readPos_ : 0;
  for (Segment& segment : segments_) {
    segment.Begin = segment.Begin > readPos_ ? segment.Begin - readPos_ : 0;
    segment.End -= readPos_;
  }
  readPos_ = 0;
}

// Brings the stream up to the present first, so asking can itself make bytes readable. Packets of
// an unfinished request are not counted.
std::uint32_t SimChip::ReceiveQueueLength() {
  Deliver(clock_.NowUs());
  return Clamp32(visibleEnd_ - readPos_);
}

// Counts as of the last Deliver(), which it does not run itself. Bytes waiting in the chip's
// buffer are included.
std::uint32_t SimChip::BytesInFlight() const {
  return Clamp32(stream_.size() - deliveredEnd_);
}

// ---- D2XX operations ----

FT_STATUS SimChip::FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) {
  const std::uint64_t at = clock_.NowUs();
  if (arg == nullptr || handle == nullptr) return Note("FT_OpenEx", flags, 0, FT_INVALID_PARAMETER, at);
  bool matches = false;
  if (flags == FT_OPEN_BY_DESCRIPTION) matches = config_.Description == arg;
  if (flags == FT_OPEN_BY_SERIAL_NUMBER) matches = config_.Serial == arg;
  if (!matches || !config_.Attached || Gone()) return Note("FT_OpenEx", flags, 0, FT_DEVICE_NOT_FOUND, at);
  if (open_) return Note("FT_OpenEx", flags, 0, FT_DEVICE_NOT_OPENED, at);
  open_ = true;
  // Runs from 1 to 65535 and then starts again at 1, so a handle is never 0 and one from an
  // earlier open is refused until the count comes round.
  opens_ = (opens_ % HandleSpan) + 1;
  handle_ = HandleBase + opens_;
  // Settings do not outlive an open: each starts with the default latency, no event character and
  // no time-outs.
  latencyMs_ = UsbTiming::DefaultLatencyMs;
  eventOn_ = false;
  readTimeoutMs_ = 0;
  writeTimeoutMs_ = 0;
  DropIncoming();
  lastPacketUs_ = at;
  *handle = handle_;
  return Note("FT_OpenEx", flags, 0, FT_OK, at);
}

FT_STATUS SimChip::FT_ResetDevice(FT_HANDLE handle) {
  const std::uint64_t at = clock_.NowUs();
  const FT_STATUS status = CheckHandle(handle);
  if (status == FT_OK) {
    DropChipBuffers(at);
    // Unlike a purge, a reset also starts the latency period afresh.
    lastPacketUs_ = at;
  }
  return Note("FT_ResetDevice", 0, 0, status, at);
}

FT_STATUS SimChip::FT_Purge(FT_HANDLE handle, std::uint32_t mask) {
  const std::uint64_t at = clock_.NowUs();
  const FT_STATUS status = CheckHandle(handle);
  // The chip's buffers only: what the loader is still sending comes after,
  // and a request it has partly received stays with it.
  if (status == FT_OK && (mask & FT_PURGE_RX) != 0) DropChipBuffers(at);
  return Note("FT_Purge", mask, 0, status, at);
}

FT_STATUS SimChip::FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) {
  const std::uint64_t at = clock_.NowUs();
  const FT_STATUS status = CheckHandle(handle);
  if (status == FT_OK) {
    Deliver(at);  // what was due under the old setting has gone
    // The periods already passed are counted at the old length, so the new latency runs from the
    // last old tick.
    IdleTicksTo(at);
    latencyMs_ = ms;
  }
  return Note("FT_SetLatencyTimer", ms, 0, status, at);
}

FT_STATUS SimChip::FT_SetChars(FT_HANDLE handle, std::uint8_t eventChar, std::uint8_t eventEnable,
                               std::uint8_t /*errorChar*/, std::uint8_t /*errorEnable*/) {
  const std::uint64_t at = clock_.NowUs();
  const FT_STATUS status = CheckHandle(handle);
  if (status == FT_OK) {
    // The request takes time on the bus, and the character counts only for bytes that enter after
    // it is done. The log still shows the time the call began.
    clock_.Advance(UsbTiming::ControlRequestUs);
    const std::uint64_t now = clock_.NowUs();
    Deliver(now);  // what was due under the old setting has gone
    eventOn_ = eventEnable != 0;
    eventChar_ = eventChar;
    eventFrom_ = EnteredBy(now);
  }
  const std::uint32_t value = eventChar | (eventEnable != 0 ? 0x100U : 0U);
  return Note("FT_SetChars", value, 0, status, at);
}

FT_STATUS SimChip::FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t* ms) {
  const std::uint64_t at = clock_.NowUs();
  FT_STATUS status = CheckHandle(handle);
  if (status == FT_OK && ms == nullptr) status = FT_INVALID_PARAMETER;
  if (status == FT_OK) *ms = latencyMs_;
  return Note("FT_GetLatencyTimer", status == FT_OK ? latencyMs_ : 0, 0, status, at);
}

FT_STATUS SimChip::FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) {
  const std::uint64_t at = clock_.NowUs();
  const FT_STATUS status = CheckHandle(handle);
  if (status == FT_OK) {
    readTimeoutMs_ = readMs;
    writeTimeoutMs_ = writeMs;
  }
  return Note("FT_SetTimeouts", readMs, writeMs, status, at);
}

// Replaces an earlier hold. Until it ends, writes share an allowance of `acceptBytes`; with `ms` 0
// there is no hold.
void SimChip::HoldWrites(std::uint32_t acceptBytes, std::uint32_t ms) {
  holdAccept_ = acceptBytes;
  holdUntilUs_ = clock_.NowUs() + std::uint64_t{ms} * UsPerMs;
}

// Returns how many bytes get through and moves the clock by the time the write is blocked. A write
// that fits the allowance uses it up without waiting.
std::uint32_t SimChip::TakeWrite(std::uint64_t at, std::uint32_t length) {
  if (at >= holdUntilUs_) return length;
  if (length <= holdAccept_) {
    holdAccept_ -= length;
    return length;
  }
  // The chip takes what it still can; the rest goes once the hold ends,
  // unless the write time-out runs out first.
  std::uint32_t taken = length;
  // With 10 bytes allowed, 50 ms of hold left and a write of 100, a 20 ms time-out returns 10
  // after 20 ms; with no time-out, or one of 50 ms or more, all 100 go after 50 ms.
  const std::uint64_t holdUs = holdUntilUs_ - at;
  if (writeTimeoutMs_ > 0 && std::uint64_t{writeTimeoutMs_} * UsPerMs < holdUs) {
    taken = holdAccept_;
    clock_.Advance(std::uint64_t{writeTimeoutMs_} * UsPerMs);
  } else {
    clock_.Advance(holdUs);
  }
  holdAccept_ = 0;
  return taken;
}

// The loader handles one request at a time, so work starts when the request has arrived and the
// reply before it is out. A late reply without a delay of its own is timed to miss the host's read
// time-out, or takes two latency periods when there is none. Lateness never makes a reply earlier
// than the loader's work allows.
std::uint64_t SimChip::ReplyStartUs(const LoaderReply& reply, std::uint64_t arrivedUs) const {
  const std::uint64_t startUs = std::max(arrivedUs, loaderFreeUs_) + reply.BusyUs;
  if (!reply.Late) return startUs;
  const std::uint64_t afterUs = reply.LateMs > 0     ? std::uint64_t{reply.LateMs} * UsPerMs
                                : readTimeoutMs_ > 0 ? std::uint64_t{readTimeoutMs_} * UsPerMs + UsbTiming::LateMarginUs
                                                     : 2 * LatencyUs();
  return std::max(startUs, arrivedUs + afterUs);
}

// Gives each reply its place in the stream and its times. The records hold end positions in the
// scratch buffer, so a reply's length is its end less the end before it.
void SimChip::QueueReplies(std::uint64_t arrivedUs) {
  const std::uint64_t byteUs = config_.DeviceByteUs;
  std::size_t from = 0;
  for (const LoaderReply& reply : replyRecords_) {
    std::uint64_t startUs = ReplyStartUs(reply, arrivedUs);
    const std::size_t count = reply.End - from;
    loaderFreeUs_ = startUs;
    // A request without an answer still keeps the loader busy until its start time.
    if (count == 0) continue;
    const std::size_t base = stream_.size();
    stream_.insert(stream_.end(), replyScratch_.begin() + static_cast<std::ptrdiff_t>(from),
                   replyScratch_.begin() + static_cast<std::ptrdiff_t>(reply.End));
    from = reply.End;
    // A pause counts only inside the reply and splits it in two segments. For 8 bytes at 10 µs
    // starting at 1000, a pause of 5 ms after 3 bytes puts the rest at 1000 + 30 + 5000 = 6030 and
    // frees the loader at 6080.
    if (reply.PauseAt > 0 && reply.PauseAt < count) {
      const std::uint64_t pauseUs = reply.PauseMs > 0 ? std::uint64_t{reply.PauseMs} * UsPerMs : 2 * LatencyUs();
      segments_.push_back(Segment{base, base + reply.PauseAt, startUs});
      startUs += reply.PauseAt * byteUs + pauseUs;
      segments_.push_back(Segment{base + reply.PauseAt, base + count, startUs});
      loaderFreeUs_ = startUs + (count - reply.PauseAt) * byteUs;
    } else {
      segments_.push_back(Segment{base, base + count, startUs});
      loaderFreeUs_ = startUs + count * byteUs;
    }
  }
}

// The loader gets the bytes in one go once the last packet has crossed the bus, and its replies
// are timed from that moment. After a hold it gets only the part that was taken, which is also
// what `written` reports.
FT_STATUS SimChip::FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) {
  const std::uint64_t at = clock_.NowUs();
  if (written != nullptr) *written = 0;
  FT_STATUS status = CheckHandle(handle);
  if (status == FT_OK && (written == nullptr || (buffer == nullptr && length > 0))) status = FT_INVALID_PARAMETER;
  if (status != FT_OK) return Note("FT_Write", length, 0, status, at);

  Deliver(at);
  const std::uint32_t taken = TakeWrite(at, length);
  // Rounded up, as a packet that is only partly filled costs the full packet time.
  const std::uint64_t packets = (std::uint64_t{taken} + UsbTiming::OutPacketBytes - 1) / UsbTiming::OutPacketBytes;
  clock_.Advance(packets * UsbTiming::PacketUs);
  const std::uint64_t arrivedUs = clock_.NowUs();

  replyScratch_.clear();
  replyRecords_.clear();
  loader_.Receive(static_cast<const std::uint8_t*>(buffer), taken, replyScratch_, &replyRecords_);
  // The request made the loader drop off the bus: replies are discarded and `written` stays 0.
  if (loader_.Gone()) {
    DropIncoming();
    return Note("FT_Write", length, 0, FT_IO_ERROR, at);
  }
  QueueReplies(arrivedUs);
  *written = taken;
  return Note("FT_Write", length, taken, FT_OK, at);
}

// Moves the clock from packet to packet until enough bytes are readable, the time-out runs out or
// nothing more is on its way. A short read is still FT_OK, so the caller has to look at `read`.
FT_STATUS SimChip::FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* read) {
  const std::uint64_t at = clock_.NowUs();
  if (read != nullptr) *read = 0;
  FT_STATUS status = CheckHandle(handle);
  if (status == FT_OK && (read == nullptr || (buffer == nullptr && length > 0))) status = FT_INVALID_PARAMETER;
  if (status != FT_OK) return Note("FT_Read", length, 0, status, at);

  Deliver(at);
  const bool bounded = readTimeoutMs_ > 0;
  // Used only with a time-out set. Without one, the read ends early when no packet is left to wait
  // for, since the virtual clock would otherwise have nothing to move to.
  const std::uint64_t deadline = at + std::uint64_t{readTimeoutMs_} * UsPerMs;
  std::uint64_t nextUs = 0;
  std::size_t nextCount = 0;
  while (visibleEnd_ - readPos_ < length && NextPacket(nextUs, nextCount)) {
    if (bounded && nextUs > deadline) break;
    // Packets due by now have been delivered, so the next one lies ahead and the difference cannot
    // wrap.
    clock_.Advance(nextUs - clock_.NowUs());
    Deliver(clock_.NowUs());
  }
  // A read that comes up short costs its full time-out, even if the stream ran dry earlier.
  if (visibleEnd_ - readPos_ < length && bounded && clock_.NowUs() < deadline) {
    clock_.Advance(deadline - clock_.NowUs());
    Deliver(clock_.NowUs());
  }
  const std::size_t count = std::min<std::size_t>(length, visibleEnd_ - readPos_);
  if (count > 0) std::memcpy(buffer, stream_.data() + readPos_, count);
  readPos_ += count;
  Compact();
  *read = static_cast<std::uint32_t>(count);
  return Note("FT_Read", length, *read, FT_OK, at);
}

FT_STATUS SimChip::FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                                std::uint32_t* eventStatus) {
  const std::uint64_t at = clock_.NowUs();
  FT_STATUS status = CheckHandle(handle);
  if (status == FT_OK && rxQueue == nullptr) status = FT_INVALID_PARAMETER;
  std::uint32_t waiting = 0;
  // Shows only the bytes a read could return at once, without moving the clock.
  if (status == FT_OK) {
    waiting = ReceiveQueueLength();
    *rxQueue = waiting;
    if (txQueue != nullptr) *txQueue = 0;  // writes always complete whole
    if (eventStatus != nullptr) *eventStatus = 0;
  }
  return Note("FT_GetStatus", 0, waiting, status, at);
}

FT_STATUS SimChip::FT_Close(FT_HANDLE handle) {
  const std::uint64_t at = clock_.NowUs();
  const FT_STATUS status = CheckHandle(handle);
  if (status == FT_OK) {
    open_ = false;
    handle_ = 0;
    // Replies still on their way are lost too, unlike with a purge, which lets them arrive.
    DropIncoming();
  }
  return Note("FT_Close", 0, 0, status, at);
}

void SimChip::SleepMs(std::uint32_t ms) {
  // Logged before the clock moves, so the entry bears the time the sleep began. No handle is
  // needed, and packets that fall due meanwhile are delivered by the next call that runs
  // Deliver().
  Note("SleepMs", ms, 0, FT_OK, clock_.NowUs());
  clock_.Advance(std::uint64_t{ms} * UsPerMs);
}

}  // namespace vestrel::sim
