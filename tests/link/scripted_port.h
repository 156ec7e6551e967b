/*
 * Plays both the USB device and the clock for the link under test, so no hardware is needed and no
 * real time passes. A write moves the next scripted reply into one receive queue, and a sleep
 * advances a counted clock and moves in the arrivals now due; reads, purges and the reported queue
 * length work on that same queue. Calls that take a handle fail until FT_OpenEx has succeeded, and
 * again after FT_Close. Calls are logged by name in order, refused ones included.
 */
#pragma once
// A port whose replies are scripted byte for byte, for checking the codec and
// the exchange step by step (the simulated device covers whole runs).

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "link/port/d2xx_port.h"
#include "link/port/sleeper.h"

namespace vestrel::testing {

// One object serves as port and sleeper because late bytes depend on the time slept: the link must
// sleep on the same object it reads from.
class ScriptedPort : public D2xxPort, public Sleeper {
 public:
  static constexpr FT_HANDLE Handle = 0x5A5A;

  bool Attached = true;
  // One reply per write, appended to the receive queue when the write happens.
  std::deque<std::vector<std::uint8_t>> Replies;
  std::deque<std::uint8_t> Rx;
  // Bytes that land in Rx once the sleeps have added up to `first` ms.
  std::deque<std::pair<std::uint32_t, std::vector<std::uint8_t>>> Arrivals;
  // Statuses forced on the next reads (FT_OK when empty).
  std::deque<FT_STATUS> ReadStatuses;
  FT_STATUS WriteStatus = FT_OK;
  // Taken off the reported count only; Writes still keeps the full request. It must not exceed the
  // request's length, as the subtraction is unsigned.
  std::uint32_t ShortWriteBy = 0;

  std::vector<std::string> Calls;
  std::vector<std::vector<std::uint8_t>> Writes;
  // Read and write time-outs as set. They are only recorded: FT_Read returns at once whatever they
  // are.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Timeouts;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> EventChars;  // character, enabled
  std::vector<std::uint32_t> ReadLengths;
  std::uint32_t Purges = 0;
  // The clock that Arrivals is measured against. Setting it to 0 restarts the time for arrivals
  // still to come.
  std::uint32_t SleptMs = 0;
  std::vector<std::uint32_t> Sleeps;

  FT_STATUS FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) override {
    Calls.push_back("FT_OpenEx");
    if (!Attached || flags != FT_OPEN_BY_DESCRIPTION || std::strcmp(arg, "USB TBP-572") != 0)
      return FT_DEVICE_NOT_FOUND;
    *handle = Handle;
    open_ = true;
    return FT_OK;
  }
  FT_STATUS FT_ResetDevice(FT_HANDLE h) override { return Simple("FT_ResetDevice", h); }
  FT_STATUS FT_Purge(FT_HANDLE h, std::uint32_t mask) override {
    Calls.push_back("FT_Purge");
    if (!Valid(h)) return FT_INVALID_HANDLE;
    ++Purges;
    // Only bytes already received go; scripted replies and arrivals not yet due still land after a
    // purge.
    if ((mask & FT_PURGE_RX) != 0) Rx.clear();
    return FT_OK;
  }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, std::uint8_t ms) override {
    latency_ = ms;
    return Simple("FT_SetLatencyTimer", h);
  }
  FT_STATUS FT_GetLatencyTimer(FT_HANDLE h, std::uint8_t* ms) override {
    if (Valid(h)) *ms = latency_;
    return Simple("FT_GetLatencyTimer", h);
  }
  FT_STATUS FT_SetChars(FT_HANDLE h, std::uint8_t event, std::uint8_t eventOn, std::uint8_t, std::uint8_t) override {
    EventChars.emplace_back(event, eventOn);
    return Simple("FT_SetChars", h);
  }
  FT_STATUS FT_SetTimeouts(FT_HANDLE h, std::uint32_t r, std::uint32_t w) override {
    Timeouts.emplace_back(r, w);
    return Simple("FT_SetTimeouts", h);
  }
  FT_STATUS FT_Write(FT_HANDLE h, const void* buffer, std::uint32_t length, std::uint32_t* written) override {
    Calls.push_back("FT_Write");
    if (!Valid(h)) return FT_INVALID_HANDLE;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    Writes.emplace_back(p, p + length);
    *written = length - ShortWriteBy;
    // An empty entry uses up its turn and adds nothing, which scripts a request left unanswered.
    // The reply is queued even when WriteStatus reports a failure.
    if (!Replies.empty()) {
      Rx.insert(Rx.end(), Replies.front().begin(), Replies.front().end());
      Replies.pop_front();
    }
    return WriteStatus;
  }
  FT_STATUS FT_Read(FT_HANDLE h, void* buffer, std::uint32_t length, std::uint32_t* read) override {
    Calls.push_back("FT_Read");
    if (!Valid(h)) return FT_INVALID_HANDLE;
    ReadLengths.push_back(length);
    // A short queue gives a short read, still with FT_OK unless a status is forced: 5 bytes asked
    // with 4 waiting returns 4.
    const std::uint32_t n = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(Rx.size()));
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < n; ++i) {
      out[i] = Rx.front();
      Rx.pop_front();
    }
    *read = n;
    if (ReadStatuses.empty()) return FT_OK;
    // Taken after the bytes have left Rx, so a read forced to fail still consumes them.
    const FT_STATUS s = ReadStatuses.front();
    ReadStatuses.pop_front();
    return s;
  }
  FT_STATUS FT_GetStatus(FT_HANDLE h, std::uint32_t* rxq, std::uint32_t* txq, std::uint32_t* ev) override {
    Calls.push_back("FT_GetStatus");
    if (!Valid(h)) return FT_INVALID_HANDLE;
    *rxq = QueueOverride != 0 ? QueueOverride : static_cast<std::uint32_t>(Rx.size());
    *txq = 0;
    *ev = 0;
    return FT_OK;
  }
  FT_STATUS FT_Close(FT_HANDLE h) override {
    // Checked before open_ is cleared, or closing a valid handle would report FT_INVALID_HANDLE.
    const FT_STATUS s = Simple("FT_Close", h);
    open_ = false;
    return s;
  }
  void SleepMs(std::uint32_t ms) override {
    Calls.push_back("Sleep");
    SleptMs += ms;
    Sleeps.push_back(ms);
    // Only the front entry is tested, so arrivals must be listed by rising time. One set for 500
    // ms lands when the sum reaches exactly 500, and a single long sleep can bring in several.
    while (!Arrivals.empty() && Arrivals.front().first <= SleptMs) {
      Rx.insert(Rx.end(), Arrivals.front().second.begin(), Arrivals.front().second.end());
      Arrivals.pop_front();
    }
  }

  // Reported by FT_GetStatus instead of the real queue length, when not 0.
  std::uint32_t QueueOverride = 0;

 private:
  bool Valid(FT_HANDLE h) const { return open_ && h == Handle; }
  FT_STATUS Simple(const char* name, FT_HANDLE h) {
    Calls.push_back(name);
    return Valid(h) ? FT_OK : FT_INVALID_HANDLE;
  }
  bool open_ = false;
  std::uint8_t latency_ = 0;
};

}  // namespace vestrel::testing
