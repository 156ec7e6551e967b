#pragma once
// A simulated chip with the real device link on top of it.

#include <cstdint>
#include <vector>

#include "backends/sim/loaders.h"
#include "backends/sim/sim_chip.h"
#include "link/usbtbp.h"
#include "support/patterns.h"
#include "support/reply_lead.h"

namespace vestrel::sim::test {

using vestrel::testing::ReplyLead;

struct SimLink {
  explicit SimLink(LoaderConfig loader = {}, ChipConfig chipConfig = {})
      : Chip(std::move(chipConfig), loader), Link(Chip, Chip) {}

  // Opens the link and asks for the version once; true when both worked.
  bool Connect() { return Link.OpenLink() && Link.ReadLoaderVersion() == rcOk; }

  std::vector<std::uint8_t> ReplyBytes(std::uint32_t from, std::uint32_t count) const {
    const auto* first = Link.FrameBuffers.Reply.data() + from;
    return {first, first + count};
  }

  SimChip Chip;
  Usbtbp Link;
};

// A loader of `kind` answering with `version`, for the cases where the version is the point.
inline LoaderConfig LoaderWithVersion(LoaderKind kind, std::uint8_t version) {
  return {kind, version, ReplyLead};
}

using vestrel::testing::Pattern;

}  // namespace vestrel::sim::test
