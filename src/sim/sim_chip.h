#pragma once
// The simulated FTDI chip "USB TBP-572" with a loader behind it. Implements
// the D2XX-shaped port on a virtual clock: a read that cannot be satisfied
// returns what is there after its time-out and advances the clock by it.
// USB full-speed timing is modelled: the chip sends 64-byte packets with 62
// data bytes, and a partial packet goes out when the latency timer runs out.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "link/port/d2xx_port.h"
#include "link/port/sleeper.h"
#include "sim/loader_model.h"
#include "sim/sim_clock.h"

namespace vestrel::sim {

struct PortCall {
  std::string name;          // "FT_OpenEx", "FT_Write", ...
  std::uint32_t a = 0;       // first numeric argument (length, mask, time-out, ...)
  std::uint32_t b = 0;       // second numeric argument
  std::uint32_t status = 0;  // FT_STATUS returned
  std::uint64_t atUs = 0;    // virtual time of the call
};

struct ChipConfig {
  std::string description = "USB TBP-572";
  std::string serial = "SIM00001";
  bool attached = true;      // false: FT_OpenEx finds nothing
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
  FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) override;
  FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* read) override;
  FT_STATUS FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                         std::uint32_t* eventStatus) override;
  FT_STATUS FT_Close(FT_HANDLE handle) override;

  // Sleeper: advances the virtual clock.
  void SleepMs(std::uint32_t ms) override;

  LoaderModel& Loader() { return loader_; }
  SimClock& Clock() { return clock_; }
  const ChipConfig& Config() const { return config_; }
  bool IsOpen() const { return open_; }

  // Every port call, in order.
  const std::vector<PortCall>& Calls() const { return calls_; }
  void ClearLog() { calls_.clear(); loader_.ClearLog(); }

 private:
  ChipConfig config_;
  LoaderModel loader_;
  SimClock clock_;
  std::vector<PortCall> calls_;
  bool open_ = false;
  FT_HANDLE handle_ = 0;
  std::uint8_t latencyMs_ = 16;
  std::uint32_t readTimeoutMs_ = 0;   // 0: D2XX default (wait forever) is modelled as 0 = no wait
  std::uint32_t writeTimeoutMs_ = 0;
  std::deque<std::uint8_t> rx_;       // bytes delivered to the host, waiting to be read
  // bytes produced by the loader, in the chip, not yet delivered (with the time they become available)
  std::deque<std::pair<std::uint64_t, std::uint8_t>> pendingTx_;
};

}  // namespace vestrel::sim
