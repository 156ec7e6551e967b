#pragma once
// A chip as a backend lists it.

#include <string>

namespace vestrel {

struct ChipInfo {
  std::string Description;
  std::string Serial;
};

}  // namespace vestrel
