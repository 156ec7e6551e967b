#pragma once
// The simulated FTDI chip "USB TBP-572" with a loader behind it. Implements
// the D2XX-shaped port on a virtual clock: a read that cannot be satisfied
// returns what is there after its time-out and advances the clock by it.
// USB full-speed timing is modelled: the chip sends 64-byte packets with 62
// data bytes, and a partial packet goes out when the latency timer runs out.
//
// Timing model (all on Clock(), nothing ever sleeps):
//  - Host to chip: FT_Write advances the clock by 53 µs per 64-byte packet
//    (about 19 packets per 1 ms USB frame, a ~1.2 MB/s ceiling); the loader
//    gets the bytes when the write ends.
//  - Loader: it works on one request at a time; a reply starts to leave
//    LoaderReply::busyUs after its request arrived (or after the loader sent
//    its previous reply), and its bytes enter the chip one every
//    ChipConfig::deviceByteUs (the device's serial line). Faults may hold a
//    reply back (late) or pause it part-way (split).
//  - Chip to host: whenever 62 bytes wait in the chip, a packet reaches the
//    host 53 µs later (packets back to back). The latency timer restarts
//    whenever a packet goes to the host; when it runs out the chip sends
//    what waits (up to 62 bytes), or, with nothing waiting, a status-only
//    packet, which restarts it too. So an idle chip ticks every latency
//    period, and a short reply waits between 0 and one period; a tick that
//    falls while a reply is entering the chip splits it.
//  - Event character (FT_SetChars): when a byte equal to the enabled
//    character enters the chip while other bytes wait there, the chip sends
//    what it holds at once (62 bytes a packet), without waiting for the
//    timer; the byte stays in the data, and as the first byte in an empty
//    chip it does nothing. Only bytes that enter after the setting count.
//    The setting is a control request: it takes ControlRequestUs.
//  - The driver on the host reads in USB requests of 4096 bytes (64
//    packets) and hands their bytes over when a request completes: on a
//    short packet (the tick's, status bytes alone included) or when it is
//    full. Full packets wait in the request until then: a reply of 124
//    bytes is seen only at the next tick, not packet by packet.
//  - FT_Read returns as soon as the asked count has arrived; otherwise after
//    the read time-out (the clock advances by it). A read time-out of 0 (the
//    D2XX default, "wait forever") waits only for bytes on their way and
//    never advances the clock past the last of them.
//  - FT_GetStatus reports what has arrived by now, without waiting.
//  - FT_Purge acts on the chip's buffers and the host's receive queue only:
//    FT_PURGE_RX drops what has reached the host (handed over or still in
//    the driver's request) and what waits in the chip; bytes the loader has
//    not sent yet still come. FT_PURGE_TX has nothing
//    to drop (a write hands its bytes to the loader before it returns), and
//    a request the loader has partly received stays with it. FT_ResetDevice
//    does both and restarts the latency timer.
//  - FT_Write completes whole unless the chip has dropped off the bus or
//    its writes are held (HoldWrites): then it takes what the chip takes
//    and returns when the hold ends or the write time-out runs out,
//    whichever comes first, with the count of the bytes that went out.
//
// Statuses: a wrong or closed handle gives FT_INVALID_HANDLE and transfers
// nothing; after the chip dropped off the bus every operation gives
// FT_IO_ERROR (FT_OpenEx: FT_DEVICE_NOT_FOUND) with 0 bytes; a second
// FT_OpenEx while open gives FT_DEVICE_NOT_OPENED (the chip is not free).

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "backends/sim/loader_model.h"
#include "backends/sim/sim_clock.h"
#include "link/port/d2xx_port.h"
#include "link/port/sleeper.h"

namespace vestrel::sim {

struct PortCall {
  std::string Name;          // "FT_OpenEx", "FT_Write", ..., and "SleepMs" for the sleeper
  std::uint32_t A = 0;       // first numeric argument (length, mask, time-out, ...)
  std::uint32_t B = 0;       // second numeric argument, or the count moved (FT_Write,
                             // FT_Read), or the receive queue (FT_GetStatus)
  std::uint32_t Status = 0;  // FT_STATUS returned
  std::uint64_t AtUs = 0;    // virtual time of the call
};

struct UsbTiming {
  static constexpr std::uint64_t PacketUs = 53;        // one 64-byte packet, either direction
  static constexpr std::uint32_t OutPacketBytes = 64;  // host to chip payload per packet
  static constexpr std::uint32_t InPacketData = 62;    // chip to host: 2 status + 62 data bytes
  static constexpr std::uint8_t DefaultLatencyMs = 16;
  static constexpr std::uint32_t DeviceByteUs = 10;        // the device's line: 1 Mbaud, 10 bits a byte
  static constexpr std::uint64_t LateMarginUs = 1000;      // a late reply leaves this long after the read time-out
  static constexpr std::uint32_t PacketsPerRequest = 64;   // the driver's USB requests: 4096 bytes
  static constexpr std::uint64_t ControlRequestUs = 1000;  // a vendor request: set-up and status, about a frame
};

struct ChipConfig {
  std::string Description = "USB TBP-572";
  std::string Serial = "SIM00001";
  bool Attached = true;                                  // false: FT_OpenEx finds nothing
  std::uint32_t DeviceByteUs = UsbTiming::DeviceByteUs;  // one reply byte from the loader into the chip
};

class SimChip final : public D2xxPort, public Sleeper {
 public:
  SimChip(ChipConfig chip, LoaderConfig loader);

  // D2xxPort
  FT_STATUS FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) override;
  FT_STATUS FT_ResetDevice(FT_HANDLE handle) override;
  FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override;
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) override;
  FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t* ms) override;
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) override;
  FT_STATUS FT_SetChars(FT_HANDLE handle, std::uint8_t eventChar, std::uint8_t eventEnable, std::uint8_t errorChar,
                        std::uint8_t errorEnable) override;
  FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) override;
  FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* read) override;
  FT_STATUS FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                         std::uint32_t* eventStatus) override;
  FT_STATUS FT_Close(FT_HANDLE handle) override;
  std::string LastErrorText() const override;

  // Sleeper: advances the virtual clock.
  void SleepMs(std::uint32_t ms) override;

  LoaderModel& Loader() { return loader_; }
  SimClock& Clock() { return clock_; }
  const ChipConfig& Config() const { return config_; }
  bool IsOpen() const { return open_; }

  // The chip takes `acceptBytes` more bytes from the host, then none for
  // `ms` milliseconds from now (its buffer towards the device stays full).
  void HoldWrites(std::uint32_t acceptBytes, std::uint32_t ms);

  // The chip vanishes from the bus (as a DropOffBus fault does): every later
  // operation fails.
  void DropOffBus() { dropped_ = true; }
  // Plugged in again after it dropped off: closed, its buffers empty, the
  // loader waiting for a request, the memories as they were.
  void PlugIn();
  bool Gone() const { return dropped_ || loader_.Gone(); }
  // Bytes that have reached the host and wait to be read, at the current virtual time.
  std::uint32_t ReceiveQueueLength();
  // Bytes the loader has produced that have not reached the host yet.
  std::uint32_t BytesInFlight() const;

  // Every port call, in order. The oldest half is dropped past CallLogLimit entries.
  static constexpr std::size_t CallLogLimit = 1000000;
  const std::vector<PortCall>& Calls() const { return calls_; }
  void ClearLog() {
    calls_.clear();
    loader_.ClearLog();
  }
  // Both logs (port calls and request frames) are kept from the start; a
  // long-running front end may turn them off.
  void SetLogging(bool on) {
    logging_ = on;
    loader_.SetLogging(on);
  }

 private:
  // Bytes [begin, end) of stream_ that leave the loader back to back: byte k
  // (from 0) enters the chip at startUs + (k + 1) * deviceByteUs.
  struct Segment {
    std::size_t Begin = 0;
    std::size_t End = 0;
    std::uint64_t StartUs = 0;
  };

  FT_STATUS Note(const char* name, std::uint32_t a, std::uint32_t b, FT_STATUS status, std::uint64_t atUs);
  FT_STATUS CheckHandle(FT_HANDLE handle) const;
  // Delivers every packet due by `nowUs` to the host's receive queue.
  void Deliver(std::uint64_t nowUs);
  // The next packet the chip sends that matters to the host: when it
  // reaches the host and how many data bytes (0: status bytes alone, which
  // complete the driver's request). False when nothing is on its way and
  // the driver's request holds nothing.
  bool NextPacket(std::uint64_t& atUs, std::size_t& count) const;
  // The packet an event character makes the chip send next, if one does.
  bool EventPacket(std::uint64_t& atUs, std::size_t& count) const;
  std::uint64_t EnterUs(std::size_t index) const;   // when stream byte `index` enters the chip
  std::size_t EnteredBy(std::uint64_t atUs) const;  // stream bytes that have entered the chip by then
  std::uint64_t LatencyUs() const;
  // Moves the timer's last restart to its last idle tick at or before `nowUs`
  // (the status packets an idle chip has sent); Deliver(nowUs) first.
  void IdleTicksTo(std::uint64_t nowUs);
  // How many of `length` bytes a write at `at` hands over; while writes are
  // held (HoldWrites) it waits for the hold or the write time-out to end.
  std::uint32_t TakeWrite(std::uint64_t at, std::uint32_t length);
  // When `reply` starts to leave the loader, for a request that reached it
  // at `arrivedUs`.
  std::uint64_t ReplyStartUs(const LoaderReply& reply, std::uint64_t arrivedUs) const;
  // Puts the loader's replies (replyScratch_, replyRecords_) to a request
  // that reached it at `arrivedUs` on their way to the chip.
  void QueueReplies(std::uint64_t arrivedUs);
  void DropChipBuffers(std::uint64_t nowUs);  // what reached the host and what waits in the chip
  void DropIncoming();                        // clears the receive queue and everything in flight
  void Compact();

  ChipConfig config_;
  LoaderModel loader_;
  SimClock clock_;
  std::vector<PortCall> calls_;
  bool open_ = false;
  bool dropped_ = false;
  bool logging_ = true;
  FT_HANDLE handle_ = 0;
  std::uint32_t opens_ = 0;
  std::uint8_t latencyMs_ = UsbTiming::DefaultLatencyMs;
  std::uint32_t readTimeoutMs_ = 0;  // 0: D2XX default (wait forever), see above
  bool eventOn_ = false;
  std::uint8_t eventChar_ = 0;
  std::size_t eventFrom_ = 0;  // stream bytes from here on entered under the current setting
  std::uint32_t writeTimeoutMs_ = 0;
  // Every byte the loader produced that the host has not read yet, in order:
  // [readPos_, visibleEnd_) has been handed over (the receive queue),
  // [visibleEnd_, deliveredEnd_) sits in the driver's USB request,
  // [deliveredEnd_, end) is in the chip or still leaving the loader.
  std::vector<std::uint8_t> stream_;
  std::size_t readPos_ = 0;
  std::size_t visibleEnd_ = 0;
  std::size_t deliveredEnd_ = 0;
  std::uint32_t requestPackets_ = 0;  // packets in the driver's current request
  std::deque<Segment> segments_;      // not yet wholly delivered, start times rising
  std::uint64_t lastPacketUs_ = 0;    // the latency timer's last restart (a packet went to the host)
  std::uint64_t loaderFreeUs_ = 0;    // when the loader has sent its last reply
  std::uint32_t holdAccept_ = 0;      // HoldWrites: bytes still taken before the hold
  std::uint64_t holdUntilUs_ = 0;
  std::vector<std::uint8_t> replyScratch_;
  std::vector<LoaderReply> replyRecords_;
};

}  // namespace vestrel::sim
