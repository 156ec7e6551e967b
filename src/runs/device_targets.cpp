#include "runs/device_targets.h"

#include "link/commands.h"

namespace vestrel {

bool ChooseTargets(Backend& backend, const std::string& serial, bool all, std::vector<DeviceTarget>& targets,
                   std::string* error) {
  targets.clear();
  if (!serial.empty()) {
    targets.push_back(DeviceTarget{serial, serial});
    return true;
  }
  std::string enumerationError;
  const std::vector<ChipInfo> chips = backend.Enumerate(DeviceDescription, &enumerationError);
  if (all) {
    if (chips.empty()) {
      if (error != nullptr)
        *error = enumerationError.empty() ? std::string("no chip described \"") + DeviceDescription + "\" found"
                                          : enumerationError;
      return false;
    }
    for (const ChipInfo& chip : chips) {
      if (chip.Serial.empty()) {
        if (error != nullptr) *error = "--all: a chip without a serial number cannot be told apart from the others";
        targets.clear();
        return false;
      }
      targets.push_back(DeviceTarget{chip.Serial, chip.Serial});
    }
    return true;
  }
  // The first chip; its serial number only labels the results.
  targets.push_back(DeviceTarget{"", chips.empty() ? std::string() : chips.front().Serial});
  return true;
}

}  // namespace vestrel
