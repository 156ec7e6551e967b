#pragma once
// A port with no chip behind it: opening finds nothing, and every other
// operation reports an invalid handle. A front end runs on it when no
// backend could be made, and then shows "Устройство не подключено".

#include <string>

#include "link/port/d2xx_port.h"

namespace vestrel {

class NoDevicePort final : public D2xxPort {
 public:
  explicit NoDevicePort(std::string reason) : reason_(std::move(reason)) {}

  FT_STATUS FT_OpenEx(const char*, std::uint32_t, FT_HANDLE*) override { return FT_DEVICE_NOT_FOUND; }
  FT_STATUS FT_ResetDevice(FT_HANDLE) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_Purge(FT_HANDLE, std::uint32_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE, std::uint8_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_GetLatencyTimer(FT_HANDLE, std::uint8_t*) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetTimeouts(FT_HANDLE, std::uint32_t, std::uint32_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetChars(FT_HANDLE, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override {
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_Write(FT_HANDLE, const void*, std::uint32_t, std::uint32_t* written) override {
    if (written != nullptr) *written = 0;
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_Read(FT_HANDLE, void*, std::uint32_t, std::uint32_t* read) override {
    if (read != nullptr) *read = 0;
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_GetStatus(FT_HANDLE, std::uint32_t* rx, std::uint32_t* tx, std::uint32_t* events) override {
    if (rx != nullptr) *rx = 0;
    if (tx != nullptr) *tx = 0;
    if (events != nullptr) *events = 0;
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_Close(FT_HANDLE) override { return FT_INVALID_HANDLE; }
  std::string LastErrorText() const override { return reason_; }

 private:
  std::string reason_;
};

}  // namespace vestrel
