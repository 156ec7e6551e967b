#include "cli/platform/result_hook.h"

#include <cstddef>

namespace vestrel::cli {

std::string HookValue(const std::string& value) {
  constexpr std::size_t Longest = 256;
  std::string out;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (out.size() > Longest) {
    std::size_t end = Longest;
    // Back to the start of the sequence the cut falls in.
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    out.resize(end);
  }
  return out;
}

}  // namespace vestrel::cli
