#include "runs/device_targets.h"

#include "link/commands.h"

namespace vestrel {

Result<std::vector<DeviceTarget>> ChooseTargets(Backend& backend, const std::string& serial, bool all) {
  if (!serial.empty()) return std::vector<DeviceTarget>{DeviceTarget{serial, serial}};
  const Result<std::vector<ChipInfo>> chips = backend.Enumerate(DeviceDescription);
  if (all) {
    if (!chips) return chips.Error();
    if (chips->empty()) return Failure{std::string("no chip described \"") + DeviceDescription + "\" found"};
    std::vector<DeviceTarget> targets;
    for (const ChipInfo& chip : *chips) {
      if (chip.Serial.empty())
        return Failure{"--all: a chip without a serial number cannot be told apart from the others"};
      targets.push_back(DeviceTarget{chip.Serial, chip.Serial});
    }
    return targets;
  }
  // The first chip; its serial number only labels the results.
  return std::vector<DeviceTarget>{DeviceTarget{"", !chips || chips->empty() ? std::string() : chips->front().Serial}};
}

}  // namespace vestrel
