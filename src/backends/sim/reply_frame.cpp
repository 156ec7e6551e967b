/*
 * Builds reply frames at the end of a buffer that may already hold earlier ones. Each builder
 * notes the buffer's size before it appends, and CloseReply() sums from there, so the bytes of
 * earlier frames stay out of the check byte.
 */
#include "backends/sim/reply_frame.h"

namespace vestrel::sim {

namespace {
constexpr std::uint8_t RefusalReply = 0x7F;
constexpr std::uint8_t AckBit = 0x40;
}  // namespace

std::uint8_t SumOf(const std::uint8_t* bytes, std::size_t count) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return sum;
}

void CloseReply(std::vector<std::uint8_t>& frame, std::size_t from) {
  const std::uint8_t sum = from < frame.size() ? SumOf(frame.data() + from, frame.size() - from) : 0;
  // A sum and its complement add up to 0xFF: 01 + 42 is 43, so the check byte is BC.
  frame.push_back(static_cast<std::uint8_t>(~sum));
}

void AppendAck(std::vector<std::uint8_t>& out, std::uint8_t lead, std::uint8_t command) {
  const std::size_t from = out.size();
  out.push_back(lead);
  out.push_back(static_cast<std::uint8_t>(command | AckBit));
  CloseReply(out, from);
}

void AppendRefusal(std::vector<std::uint8_t>& out, std::uint8_t lead, std::uint8_t code) {
  AppendRefusal(out, lead, code, {});
}

void AppendRefusal(std::vector<std::uint8_t>& out, std::uint8_t lead, std::uint8_t code,
                   const std::vector<std::uint8_t>& details) {
  const std::size_t from = out.size();
  out.push_back(lead);
  out.push_back(RefusalReply);
  out.push_back(code);
  out.insert(out.end(), details.begin(), details.end());
  CloseReply(out, from);
}

}  // namespace vestrel::sim
