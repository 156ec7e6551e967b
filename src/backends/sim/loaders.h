#pragma once
// A simulated loader of each generation, reporting the version by which the
// host tells the generations apart: the last block-loader version for the
// block loader, the one above it for the image loader.

#include <cstdint>

#include "backends/sim/loader_model.h"
#include "link/commands.h"

namespace vestrel::sim {

constexpr std::uint8_t BlockLoaderVersion = static_cast<std::uint8_t>(LastBlockLoaderVersion);
constexpr std::uint8_t ImageLoaderVersion = static_cast<std::uint8_t>(LastBlockLoaderVersion + 1);

// `replyLead` is the first byte of every reply, which the host must not rely on.
constexpr LoaderConfig LoaderOf(LoaderKind kind, std::uint8_t replyLead = 0) {
  return LoaderConfig{kind, kind == LoaderKind::Image ? ImageLoaderVersion : BlockLoaderVersion, replyLead};
}
constexpr LoaderConfig BlockLoader(std::uint8_t replyLead = 0) {
  return LoaderOf(LoaderKind::Block, replyLead);
}
constexpr LoaderConfig ImageLoader(std::uint8_t replyLead = 0) {
  return LoaderOf(LoaderKind::Image, replyLead);
}

}  // namespace vestrel::sim
