#pragma once
// Optional listener for every frame that crosses the link (for --trace).

#include <cstdint>
#include <span>

#include "link/result_code.h"

namespace vestrel {

class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  // A request frame as it is handed to FT_Write.
  virtual void OnRequest(std::span<const std::uint8_t> frame) = 0;
  // The reply bytes the exchange received (first read plus any tail read), and its result.
  virtual void OnReply(std::span<const std::uint8_t> frame, ResultCode result) = 0;
};

}  // namespace vestrel
