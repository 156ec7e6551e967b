#pragma once
// The chips reached through libftdi1 (Linux). Needs read and write access to
// the chip's USB device node: see packaging/udev/60-vestrel.rules.

#include "link/port/backend.h"

namespace vestrel {

class LibftdiBackend final : public Backend {
 public:
  std::string Name() const override { return "libftdi"; }
  std::vector<ChipInfo> Enumerate(const std::string& description, std::string* error) override;
  PortChannel MakeChannel(const std::string& serial) override;
};

}  // namespace vestrel
