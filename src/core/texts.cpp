#include "core/texts.h"

namespace vestrel {

std::string CodeText(ResultCode rc) { return std::to_string(static_cast<int>(static_cast<std::int8_t>(rc))); }

std::string AddressText(std::uint16_t address) { return std::to_string(static_cast<unsigned>(address)); }

std::string VersionText(std::uint8_t version) {
  return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

}  // namespace vestrel
