// Opening the chip, the loader-version probe, and leaving.

#include "link/timeouts.h"
#include "link/usbtbp.h"

namespace vestrel {

namespace {
constexpr std::int32_t VersionReplyLength = 4;
constexpr std::int32_t DisconnectReplyLength = 3;
}  // namespace

bool Usbtbp::OpenLink() {
  FT_HANDLE handle = 0;
  DeviceLink.LastStatus = port_.FT_OpenEx(DeviceDescription, FT_OPEN_BY_DESCRIPTION, &handle);
  if (DeviceLink.LastStatus != FT_OK || handle == 0) return false;
  DeviceLink.Handle = handle;
  ForgetDevice();
  // The configuration calls' statuses are not looked at: a chip that cannot
  // be configured shows itself in the first exchange.
  port_.FT_ResetDevice(handle);
  sleeper_.SleepMs(StartupPauseMs);
  port_.FT_Purge(handle, PurgeBoth);
  port_.FT_SetLatencyTimer(handle, latencyMs_);
  port_.FT_GetLatencyTimer(handle, &DeviceLink.Latency);
  return true;
}

ResultCode Usbtbp::ReadLoaderVersion() {
  StartFrame(cmdGetVersion, VersionReplyLength);
  const ResultCode rc = Transact(cmdGetVersion, timeouts::Version, false, {ReplyForm::Version});
  if (rc == rcOk) DeviceLink.Version = FrameBuffers.Reply[2];
  return rc;
}

ResultCode Usbtbp::ProbeLoaderVersion() {
  for (int attempt = 0; attempt < VersionAttempts; ++attempt) {
    sleeper_.SleepMs(StartupPauseMs);
    DeviceLink.LastResult = ReadLoaderVersion();
    if (DeviceLink.LastResult == rcOk) break;
  }
  return DeviceLink.LastResult;
}

void Usbtbp::SendDisconnect() {
  StartFrame(cmdDisconnect, DisconnectReplyLength);
  CloseFrame();
  SetTimeouts(timeouts::Version);
  if (observer_ != nullptr) observer_->OnRequest(RequestFrame());
  // Nothing is read and nothing purged: the loader is leaving.
  port_.FT_Write(DeviceLink.Handle, FrameBuffers.Request.data(), static_cast<std::uint32_t>(FrameBuffers.RequestLength),
                 &FrameBuffers.BytesWritten);
}

void Usbtbp::CloseLink() {
  if (DeviceLink.Handle == 0) return;
  EventCharOff();
  SendDisconnect();
  port_.FT_Close(DeviceLink.Handle);
}

}  // namespace vestrel
