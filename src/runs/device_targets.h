#pragma once
// The chips a run is aimed at.

#include <string>
#include <vector>

#include "link/port/backend.h"
#include "result/result.h"

namespace vestrel {

struct DeviceTarget {
  // Handed to the backend: the key of the chip as it was listed (the empty
  // key opens the first chip, when none could be listed).
  ChipKey Open;
  // The same chip as results, logs and file names name it: its serial
  // number ("" when it has none or it is not known).
  std::string DisplaySerial;
};

// The target for a chip as a backend listed it.
inline DeviceTarget TargetFor(const ChipInfo& chip) {
  return DeviceTarget{KeyOf(chip), chip.Serial};
}

// `serial` alone when one is given; with `all` every attached chip described
// "USB TBP-572" (each must carry a serial number of its own, the only way
// to tell them apart in results and file names); else the first such chip,
// opened by the key it was listed with (by its location when another chip
// carries its serial number too). The reason when `all` finds none, the
// enumeration fails, a chip has no serial number, or chips share one
// (they are named).
Result<std::vector<DeviceTarget>> ChooseTargets(Backend& backend, const std::string& serial, bool all);

}  // namespace vestrel
