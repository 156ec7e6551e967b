#pragma once
// Thin adapters that hand a shared simulated chip out as a port and a
// sleeper. A channel holds the chip by shared ownership, so the backend can
// hand the same chip out again and the chip outlives whichever goes first.
// An adapter bound to no chip behaves like an empty bus: FT_OpenEx finds
// nothing and every other operation refuses the handle.

#include <memory>

#include "backends/sim/sim_chip.h"
#include "link/port/d2xx_port.h"
#include "link/port/sleeper.h"

namespace vestrel::sim {

class SimPort final : public D2xxPort {
 public:
  explicit SimPort(std::shared_ptr<SimChip> chip) : chip_(std::move(chip)) {}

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

  const std::shared_ptr<SimChip>& Chip() const { return chip_; }

 private:
  std::shared_ptr<SimChip> chip_;
};

class SimSleeper final : public Sleeper {
 public:
  explicit SimSleeper(std::shared_ptr<SimChip> chip) : chip_(std::move(chip)) {}
  void SleepMs(std::uint32_t ms) override {
    if (chip_) chip_->SleepMs(ms);
  }

 private:
  std::shared_ptr<SimChip> chip_;
};

}  // namespace vestrel::sim
