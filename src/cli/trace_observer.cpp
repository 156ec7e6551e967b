/*
 * Turns each request and reply frame into one console trace line: time stamp, serial if there is
 * one, direction mark and hex bytes, with the result code added for replies.
 */
#include "cli/trace_observer.h"

#include <cstdio>

#include "cli/hex.h"
#include "core/texts.h"

namespace vestrel::cli {

TraceObserver::TraceObserver(Console& console, std::string serial, std::function<std::uint64_t()> nowUs)
    : console_(console), serial_(std::move(serial)), nowUs_(std::move(nowUs)) {}

std::string TraceObserver::Prefix() const {
  const std::uint64_t us = nowUs_ ? nowUs_() : 0;
  char stamp[40];
  // The remainder is zero-padded to six digits to read as a decimal fraction: 1000042 us gives
  // 1.000042, not 1.42.
  std::snprintf(stamp, sizeof stamp, "[%5llu.%06llu] ", static_cast<unsigned long long>(us / 1000000),
                static_cast<unsigned long long>(us % 1000000));
  return std::string(stamp) + (serial_.empty() ? "" : serial_ + " ");
}

void TraceObserver::OnRequest(std::span<const std::uint8_t> frame) {
  console_.Trace(Prefix() + "> " + HexBytes(frame));
}

void TraceObserver::OnReply(std::span<const std::uint8_t> frame, ResultCode result) {
  console_.Trace(Prefix() + "< " + HexBytes(frame) + " (rc " + CodeText(result) + ")");
}

}  // namespace vestrel::cli
