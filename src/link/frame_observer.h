#pragma once
// Optional listener for every frame that crosses the link (for --trace).

#include <cstdint>
#include <optional>
#include <span>

#include "link/result_code.h"

namespace vestrel {

// What the link did to stay in step with the loader (link/resync.cpp).
enum class ResyncEvent {
  DroppedBeforeRequest,  // bytes waiting before a request went out were dropped
  Drained,               // after a failed exchange: the line watched until quiet, what came dropped
  LaterReplyTaken,       // a whole reply followed the one taken and was taken instead
};

class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  // A request frame as it is handed to FT_Write.
  virtual void OnRequest(std::span<const std::uint8_t> frame) = 0;
  // The reply bytes the exchange received (first read plus any tail read), and its result.
  virtual void OnReply(std::span<const std::uint8_t> frame, ResultCode result) = 0;
  // The link dropped `bytes` that were no answer, having waited `waitedMs`.
  virtual void OnResync(ResyncEvent /*event*/, std::uint32_t /*bytes*/, std::uint32_t /*waitedMs*/) {}
  // The chip's event character was set to `character`, or turned off.
  virtual void OnEventChar(std::optional<std::uint8_t> /*character*/) {}
};

}  // namespace vestrel
