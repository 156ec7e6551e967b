#pragma once
// The connection made while the main window is built.

#include "core/outcome.h"
#include "procedures/device.h"

namespace vestrel {

// OpenLink, then the ten-attempt version probe; on success the version goes
// into CurrentHeader.Version. Done (with the version), or DeviceFailed at
// OpenLink (the status font then turns bold for the rest of the run) or at
// Version. The status text is StatusText(outcome).
Outcome ConnectAtStartup(Device& device);

// The status line turns bold when the link could not be opened.
inline bool LinkFailedToOpen(const Outcome& startup) {
  return startup.Kind() == OutcomeKind::DeviceFailed && startup.Step() == Step::OpenLink;
}

}  // namespace vestrel
