/*
 * Decides which chips a run opens and under which serial number they are reported. A given serial
 * number is used without listing the chips, even when all is set. With all, one chip that cannot
 * be told apart refuses the whole run instead of being skipped. Otherwise there is exactly one
 * target, even when the listing failed.
 */
#include "runs/device_targets.h"

#include <algorithm>
#include <map>

#include "link/commands.h"

namespace vestrel {

namespace {

// "\"SERIAL\" (2 chips, at A, B)" for every serial number more than one chip
// carries, the places in order.
std::string SharedSerials(const std::vector<ChipInfo>& chips) {
  // The map sorts by serial number, so the order of the text does not depend on the order of the
  // listing.
  std::map<std::string, std::vector<std::string>> places;
  for (const ChipInfo& chip : chips) places[chip.Serial].push_back(chip.Location.empty() ? "?" : chip.Location);
  std::string text;
  for (auto& [serial, at] : places) {
    if (at.size() < 2) continue;
    std::sort(at.begin(), at.end());
    if (!text.empty()) text += "; ";
    text += "\"" + serial + "\" (" + std::to_string(at.size()) + " chips, at";
    for (std::size_t i = 0; i < at.size(); ++i) text += (i == 0 ? " " : ", ") + at[i];
    text += ")";
  }
  return text;
}

}  // namespace

Result<std::vector<DeviceTarget>> ChooseTargets(Backend& backend, const std::string& serial, bool all) {
  if (!serial.empty()) return std::vector<DeviceTarget>{DeviceTarget{SerialKey(serial), serial}};
  const Result<std::vector<ChipInfo>> chips = backend.Enumerate(DeviceDescription);
  if (all) {
    if (!chips) return chips.Error();
    if (chips->empty()) return Failure{std::string("no chip described \"") + DeviceDescription + "\" found"};
    // This check comes first because SharedSerials would report several chips without a serial
    // number as sharing an empty one.
    for (const ChipInfo& chip : *chips)
      if (chip.Serial.empty())
        return Failure{"--all: a chip without a serial number cannot be told apart from the others" +
                       (chip.Location.empty() ? std::string() : " (at " + chip.Location + ")")};
    if (const std::string shared = SharedSerials(*chips); !shared.empty())
      return Failure{"--all: chips that share a serial number cannot be told apart: " + shared};
    std::vector<DeviceTarget> targets;
    for (const ChipInfo& chip : *chips) targets.push_back(TargetFor(chip));
    return targets;
  }
  // Nothing listed: the first chip the backend opens, named by nothing.
  if (!chips || chips->empty()) return std::vector<DeviceTarget>{DeviceTarget{}};
  const ChipInfo& first = chips->front();
  DeviceTarget target = TargetFor(first);
  // The count includes the first chip itself, so only a result above 1 means another chip carries
  // its number.
  const bool shared = std::count_if(chips->begin(), chips->end(),
                                    [&](const ChipInfo& chip) { return chip.Serial == first.Serial; }) > 1;
  // Without a location the key from TargetFor stays; DisplaySerial is the serial number either
  // way.
  if (shared && !first.Location.empty()) target.Open = LocationKey(first.Location);
  return std::vector<DeviceTarget>{target};
}

}  // namespace vestrel
