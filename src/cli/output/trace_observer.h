#pragma once
// --trace: every request and reply frame as hex on standard error, with a
// time stamp in seconds (the simulated chip's own clock when simulating,
// else the time since the command line started).
//
//   [    0.005100] SIM00001 > 80 20 5F
//   [    0.005400] SIM00001 < 00 60 0B 94 (rc 0)
//   [    2.024100] SIM00001 ~ line drained: 133 bytes dropped, quiet after 1520 ms
//   [    0.000000] ~ event character on
//   [    0.017000] ~ event character 0x8B

#include <cstdint>
#include <functional>
#include <string>

#include "cli/output/console.h"
#include "link/frame_observer.h"

namespace vestrel::cli {

class TraceObserver final : public FrameObserver {
 public:
  TraceObserver(Console& console, std::string serial, std::function<std::uint64_t()> nowUs);

  void OnRequest(std::span<const std::uint8_t> frame) override;
  void OnReply(std::span<const std::uint8_t> frame, ResultCode result) override;
  void OnResync(ResyncEvent event, std::uint32_t bytes, std::uint32_t waitedMs) override;
  void OnEventChar(std::optional<std::uint8_t> character) override;
  // Whether the event character is in use, once before the first frame.
  void NoteEventChar(bool on);

 private:
  std::string Prefix() const;

  Console& console_;
  std::string serial_;
  std::function<std::uint64_t()> nowUs_;
};

}  // namespace vestrel::cli
