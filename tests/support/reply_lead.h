#pragma once
// The lead byte of every simulated reply in the tests.

#include <cstdint>

namespace vestrel::testing {

// The host must not rely on the lead byte being 0, so the tests' loaders answer with another.
inline constexpr std::uint8_t ReplyLead = 0xA7;

}  // namespace vestrel::testing
