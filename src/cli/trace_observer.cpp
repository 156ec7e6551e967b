#include "cli/trace_observer.h"

#include <cstdio>

namespace vestrel::cli {

std::string HexBytes(const std::uint8_t* bytes, std::uint32_t length) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(static_cast<std::size_t>(length) * 3);
  for (std::uint32_t i = 0; i < length; ++i) {
    if (i != 0) hex += ' ';
    hex += Digits[bytes[i] >> 4];
    hex += Digits[bytes[i] & 0x0F];
  }
  return hex;
}

TraceObserver::TraceObserver(Console& console, std::string serial, std::function<std::uint64_t()> nowUs)
    : console_(console), serial_(std::move(serial)), nowUs_(std::move(nowUs)) {}

std::string TraceObserver::Prefix() const {
  const std::uint64_t us = nowUs_ ? nowUs_() : 0;
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "[%5llu.%06llu] ", static_cast<unsigned long long>(us / 1000000),
                static_cast<unsigned long long>(us % 1000000));
  return std::string(stamp) + (serial_.empty() ? "" : serial_ + " ");
}

void TraceObserver::OnRequest(const std::uint8_t* frame, std::uint32_t length) {
  console_.Trace(Prefix() + "> " + HexBytes(frame, length));
}

void TraceObserver::OnReply(const std::uint8_t* frame, std::uint32_t length, ResultCode result) {
  console_.Trace(Prefix() + "< " + HexBytes(frame, length) + " (rc " +
                 std::to_string(static_cast<int>(static_cast<std::int8_t>(result))) + ")");
}

}  // namespace vestrel::cli
