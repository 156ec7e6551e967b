#pragma once
// The chips a run is aimed at.

#include <string>
#include <vector>

#include "link/port/backend.h"
#include "result/result.h"

namespace vestrel {

struct DeviceTarget {
  std::string OpenSerial;     // handed to the backend ("" opens the first chip)
  std::string DisplaySerial;  // shown in results ("" when unknown)
};

// `serial` alone when one is given; with `all` every attached chip described
// "USB TBP-572" (each must carry a serial number, the only way to tell them
// apart); else the first such chip. The reason when `all` finds none, the
// enumeration fails, or a chip has no serial number.
Result<std::vector<DeviceTarget>> ChooseTargets(Backend& backend, const std::string& serial, bool all);

}  // namespace vestrel
