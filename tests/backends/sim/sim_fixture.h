#pragma once
// A simulated chip with the real device link on top of it.

#include <cstdint>
#include <vector>

#include "link/usbtbp.h"
#include "backends/sim/sim_chip.h"
#include "support/patterns.h"

namespace vestrel::sim::test {

struct SimLink {
  explicit SimLink(LoaderConfig loader = {}, ChipConfig chipConfig = {})
      : chip(std::move(chipConfig), loader), link(chip, chip) {}

  // Opens the link and asks for the version once; true when both worked.
  bool Connect() { return link.OpenLink() && link.ReadLoaderVersion() == rcOk; }

  std::vector<std::uint8_t> ReplyBytes(std::uint32_t from, std::uint32_t count) const {
    const auto* first = link.FrameBuffers.Reply.data() + from;
    return {first, first + count};
  }

  SimChip chip;
  Usbtbp link;
};

// The lead byte of every reply in these tests: the host must not rely on it being 0.
inline constexpr std::uint8_t kLead = 0xA7;

inline LoaderConfig BlockLoader(std::uint8_t version = 11) {
  return {LoaderKind::Block, version, kLead};
}
inline LoaderConfig ImageLoader(std::uint8_t version = 12) {
  return {LoaderKind::Image, version, kLead};
}

using vestrel::testing::Pattern;

}  // namespace vestrel::sim::test
