/*
 * Opens the link and probes the loader version, returning at the first failure with CurrentHeader
 * untouched.
 */
#include "procedures/startup.h"

#include "procedures/procedure_steps.h"

namespace vestrel {

Outcome ConnectAtStartup(Device& device) {
  if (!device.Link.OpenLink()) {
    return Outcome::DeviceFailure(Procedure::Startup, Step::OpenLink);
  }
  if (const ResultCode rc = device.Link.ProbeLoaderVersion(); rc != rcOk)
    return Outcome::DeviceFailure(Procedure::Startup, Step::Version, rc);
  const std::uint8_t v = device.Link.DeviceLink.Version;
  // A nonzero version stored here lets a later read-back skip its own version request.
  device.CurrentHeader.Version = v;
  return Outcome::Started(v);
}

}  // namespace vestrel
