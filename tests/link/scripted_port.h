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

class ScriptedPort : public D2xxPort, public Sleeper {
 public:
  static constexpr FT_HANDLE kHandle = 0x5A5A;

  bool attached = true;
  // One reply per write, appended to the receive queue when the write happens.
  std::deque<std::vector<std::uint8_t>> replies;
  std::deque<std::uint8_t> rx;
  // Statuses forced on the next reads (FT_OK when empty).
  std::deque<FT_STATUS> readStatuses;
  FT_STATUS writeStatus = FT_OK;
  std::uint32_t shortWriteBy = 0;

  std::vector<std::string> calls;
  std::vector<std::vector<std::uint8_t>> writes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> timeouts;
  std::vector<std::uint32_t> readLengths;
  std::uint32_t purges = 0;
  std::uint32_t sleptMs = 0;

  FT_STATUS FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) override {
    calls.push_back("FT_OpenEx");
    if (!attached || flags != FT_OPEN_BY_DESCRIPTION || std::strcmp(arg, "USB TBP-572") != 0)
      return FT_DEVICE_NOT_FOUND;
    *handle = kHandle;
    open_ = true;
    return FT_OK;
  }
  FT_STATUS FT_ResetDevice(FT_HANDLE h) override { return Simple("FT_ResetDevice", h); }
  FT_STATUS FT_Purge(FT_HANDLE h, std::uint32_t mask) override {
    calls.push_back("FT_Purge");
    if (!Valid(h)) return FT_INVALID_HANDLE;
    ++purges;
    if ((mask & FT_PURGE_RX) != 0) rx.clear();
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
  FT_STATUS FT_SetTimeouts(FT_HANDLE h, std::uint32_t r, std::uint32_t w) override {
    timeouts.emplace_back(r, w);
    return Simple("FT_SetTimeouts", h);
  }
  FT_STATUS FT_Write(FT_HANDLE h, const void* buffer, std::uint32_t length, std::uint32_t* written) override {
    calls.push_back("FT_Write");
    if (!Valid(h)) return FT_INVALID_HANDLE;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    writes.emplace_back(p, p + length);
    *written = length - shortWriteBy;
    if (!replies.empty()) {
      rx.insert(rx.end(), replies.front().begin(), replies.front().end());
      replies.pop_front();
    }
    return writeStatus;
  }
  FT_STATUS FT_Read(FT_HANDLE h, void* buffer, std::uint32_t length, std::uint32_t* read) override {
    calls.push_back("FT_Read");
    if (!Valid(h)) return FT_INVALID_HANDLE;
    readLengths.push_back(length);
    const std::uint32_t n = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(rx.size()));
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < n; ++i) {
      out[i] = rx.front();
      rx.pop_front();
    }
    *read = n;
    if (readStatuses.empty()) return FT_OK;
    const FT_STATUS s = readStatuses.front();
    readStatuses.pop_front();
    return s;
  }
  FT_STATUS FT_GetStatus(FT_HANDLE h, std::uint32_t* rxq, std::uint32_t* txq, std::uint32_t* ev) override {
    calls.push_back("FT_GetStatus");
    if (!Valid(h)) return FT_INVALID_HANDLE;
    *rxq = queueOverride != 0 ? queueOverride : static_cast<std::uint32_t>(rx.size());
    *txq = 0;
    *ev = 0;
    return FT_OK;
  }
  FT_STATUS FT_Close(FT_HANDLE h) override {
    const FT_STATUS s = Simple("FT_Close", h);
    open_ = false;
    return s;
  }
  void SleepMs(std::uint32_t ms) override {
    calls.push_back("Sleep");
    sleptMs += ms;
  }

  // Reported by FT_GetStatus instead of the real queue length, when not 0.
  std::uint32_t queueOverride = 0;

 private:
  bool Valid(FT_HANDLE h) const { return open_ && h == kHandle; }
  FT_STATUS Simple(const char* name, FT_HANDLE h) {
    calls.push_back(name);
    return Valid(h) ? FT_OK : FT_INVALID_HANDLE;
  }
  bool open_ = false;
  std::uint8_t latency_ = 0;
};

}  // namespace vestrel::testing
