#include "procedures/startup.h"

#include "procedures/procedure_steps.h"

namespace vestrel {

Outcome ConnectAtStartup(Device& device) {
  if (!device.Link.OpenLink()) {
    Outcome o = DeviceFailure(Procedure::Startup, Step::OpenLink, device.Link.DeviceLink.LastResult);
    o.Code.reset();
    return o;
  }
  if (const ResultCode rc = device.Link.ProbeLoaderVersion(); rc != rcOk)
    return DeviceFailure(Procedure::Startup, Step::Version, rc);
  const std::uint8_t v = device.Link.DeviceLink.Version;
  device.CurrentHeader.Version = v;
  Outcome o;
  o.Procedure = Procedure::Startup;
  o.Version = v;
  return o;
}

}  // namespace vestrel
