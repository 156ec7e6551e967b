/*
 * Passes each port call on to the shared chip with its arguments unchanged, or answers with a
 * fixed status when the adapter holds no chip. The adapter keeps no state beyond that pointer,
 * which is set at construction, so the open handle, time-outs, receive queue and virtual clock
 * belong to the chip. Adapters bound to the same chip therefore see each other's effects.
 */
#include "backends/sim/sim_port.h"

namespace vestrel::sim {

// Without a chip, `*handle` is left as the caller had it; only the status tells that nothing was
// opened.
FT_STATUS SimPort::FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) {
  return chip_ ? chip_->FT_OpenEx(arg, flags, handle) : FT_DEVICE_NOT_FOUND;
}
FT_STATUS SimPort::FT_ResetDevice(FT_HANDLE handle) {
  return chip_ ? chip_->FT_ResetDevice(handle) : FT_INVALID_HANDLE;
}
FT_STATUS SimPort::FT_Purge(FT_HANDLE handle, std::uint32_t mask) {
  return chip_ ? chip_->FT_Purge(handle, mask) : FT_INVALID_HANDLE;
}
FT_STATUS SimPort::FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) {
  return chip_ ? chip_->FT_SetLatencyTimer(handle, ms) : FT_INVALID_HANDLE;
}
// `*ms` is not written when there is no chip, so the status has to be checked before the value is
// used.
FT_STATUS SimPort::FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t* ms) {
  return chip_ ? chip_->FT_GetLatencyTimer(handle, ms) : FT_INVALID_HANDLE;
}
FT_STATUS SimPort::FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) {
  return chip_ ? chip_->FT_SetTimeouts(handle, readMs, writeMs) : FT_INVALID_HANDLE;
}
FT_STATUS SimPort::FT_SetChars(FT_HANDLE handle, std::uint8_t eventChar, std::uint8_t eventEnable,
                               std::uint8_t errorChar, std::uint8_t errorEnable) {
  return chip_ ? chip_->FT_SetChars(handle, eventChar, eventEnable, errorChar, errorEnable) : FT_INVALID_HANDLE;
}
// The count is zeroed on the refused path too, so a caller that adds up counts never picks up a
// stale one; `written` may be null here.
FT_STATUS SimPort::FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) {
  if (chip_) return chip_->FT_Write(handle, buffer, length, written);
  if (written != nullptr) *written = 0;
  return FT_INVALID_HANDLE;
}
FT_STATUS SimPort::FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* read) {
  if (chip_) return chip_->FT_Read(handle, buffer, length, read);
  if (read != nullptr) *read = 0;
  return FT_INVALID_HANDLE;
}
FT_STATUS SimPort::FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                                std::uint32_t* eventStatus) {
  return chip_ ? chip_->FT_GetStatus(handle, rxQueue, txQueue, eventStatus) : FT_INVALID_HANDLE;
}
FT_STATUS SimPort::FT_Close(FT_HANDLE handle) {
  return chip_ ? chip_->FT_Close(handle) : FT_INVALID_HANDLE;
}

std::string SimPort::LastErrorText() const {
  return chip_ ? chip_->LastErrorText() : std::string("no simulated chip with that serial number");
}

}  // namespace vestrel::sim
