#pragma once
// An FT232R-class chip as the host sees it over USB, with a loader behind
// its serial side. Answers FTDI's vendor control requests and the standard
// descriptor requests, takes bulk OUT data for the loader, and fills bulk IN
// transfers the way the chip does: 64-byte packets of two modem-status bytes
// and up to 62 data bytes, a full packet whenever 62 bytes wait, a short one
// (status bytes alone when nothing waits) when the latency timer runs out,
// or at once when the event character (SET_EVENT_CHAR) enters the chip
// behind other bytes.
// The loader answers at once (its modelled flash times are not waited for),
// except where a fault holds a reply back (LateReply) or pauses it part-way
// (SplitReply), in real time. A purge empties the chip's own buffers only: a
// reply the loader has not sent yet still comes, and a request it has partly
// received stays with it.
// Not thread-safe: its owner serialises the calls.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "backends/sim/loader_model.h"

namespace vestrel::usbtest {

struct ChipStrings {
  std::string Manufacturer = "FTDI";
  std::string Product = "USB TBP-572";
  std::string Serial = "TBP00042";
};

class EmulatedFtdi {
 public:
  using Clock = std::chrono::steady_clock;

  EmulatedFtdi(sim::LoaderModel& loader, ChipStrings strings);

  // The 18-byte device descriptor followed by the configuration descriptor
  // (one interface, bulk IN 0x81 and bulk OUT 0x02 of 64 bytes).
  static std::vector<std::uint8_t> Descriptors();

  // A control transfer: `setup` is the 8-byte setup packet, `data` the data
  // stage (room for wLength bytes). Returns the data-stage length, or nullopt
  // for a request the chip stalls.
  std::optional<std::size_t> Control(const std::uint8_t* setup, std::uint8_t* data, std::size_t room);

  // Bytes the host writes to the chip: returns how many the chip takes now
  // (all of them unless writes are held).
  std::size_t BulkOut(const std::uint8_t* data, std::size_t length, Clock::time_point now = Clock::now());
  // The chip takes `acceptBytes` more bytes, then none until `duration` from
  // now has passed (its buffer towards the device stays full).
  void HoldWrites(std::size_t acceptBytes, std::chrono::milliseconds duration);

  // Continues filling an IN transfer of `room` bytes of which `filled` are
  // already filled. Returns true when the transfer is complete (a short
  // packet went out, or the buffer is full).
  bool BulkIn(std::uint8_t* buffer, std::size_t room, std::size_t& filled, Clock::time_point now);

  // A chip that sends nothing at all while it has nothing to send (no
  // status-only packets), so that the host's USB reads time out. No FTDI
  // chip does this (the latency timer always sends the status bytes): it is
  // a stress for the port's handling of time-outs, used where a test says so.
  void SetQuietWhenIdle(bool quiet) { quietWhenIdle_ = quiet; }

  // What the host configured, for the tests.
  std::uint8_t Latency() const { return latency_; }
  // The last SET_EVENT_CHAR's wValue: the character, 0x100 when enabled.
  std::uint16_t EventChar() const { return eventChar_; }
  int Resets() const { return resets_; }
  int Purges(std::uint16_t which) const { return which == 1 ? purgesRx_ : purgesTx_; }
  std::size_t Waiting() const { return toHost_.size(); }

  // A LateReply or SplitReply fault without a delay of its own waits this long.
  static constexpr std::chrono::milliseconds DefaultDelay{1100};

 private:
  std::optional<std::size_t> Standard(const std::uint8_t* setup, std::uint8_t* data, std::size_t room);
  std::optional<std::size_t> Vendor(const std::uint8_t* setup, std::uint8_t* data, std::size_t room);
  void PutPacket(std::uint8_t* out, std::size_t dataBytes);
  // Moves what the loader has sent by `now` into the chip's buffer.
  void TakeDue(Clock::time_point now);

  struct Timed {
    std::vector<std::uint8_t> Bytes;
    Clock::time_point At;
  };

  sim::LoaderModel& loader_;
  ChipStrings strings_;
  std::deque<std::uint8_t> toHost_;  // in the chip, for the host
  std::deque<Timed> fromLoader_;     // not sent by the loader yet, times rising
  Clock::time_point loaderFree_{};
  std::uint8_t latency_ = 16;
  std::uint16_t eventChar_ = 0;  // off
  std::size_t flushBytes_ = 0;   // the bytes at the head of toHost_ an event character sends at once
  Clock::time_point lastPacket_ = Clock::now();
  int resets_ = 0;
  int purgesRx_ = 0;
  int purgesTx_ = 0;
  bool quietWhenIdle_ = false;
  std::size_t heldAfter_ = 0;  // bytes still taken before a hold
  Clock::time_point heldUntil_{};
};

}  // namespace vestrel::usbtest
