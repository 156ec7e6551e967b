#pragma once
// The port on FTDI's own D2XX library: each call goes to the library's
// function of the same name, and its status comes back unchanged. The port
// checks handles itself so that a stale or foreign handle never reaches the
// library.

#include <memory>
#include <string>

#include "backends/d2xx/d2xx_library.h"
#include "link/port/chip_info.h"
#include "link/port/d2xx_port.h"

namespace vestrel {

class VendorD2xxPort final : public D2xxPort {
 public:
  // FT_OpenEx by description opens the chip that has `key` (its serial
  // number, else its location) and the description, found in the library's
  // chip list; with an empty key, the first such chip, one that is not open
  // elsewhere before one that is.
  VendorD2xxPort(std::shared_ptr<d2xx::Library> library, ChipKey key);
  ~VendorD2xxPort() override;
  VendorD2xxPort(const VendorD2xxPort&) = delete;
  VendorD2xxPort& operator=(const VendorD2xxPort&) = delete;

  FT_STATUS FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) override;
  FT_STATUS FT_ResetDevice(FT_HANDLE handle) override;
  FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override;
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) override;
  FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t* ms) override;
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) override;
  FT_STATUS FT_SetChars(FT_HANDLE handle, std::uint8_t eventChar, std::uint8_t eventEnable, std::uint8_t errorChar,
                        std::uint8_t errorEnable) override;
  FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) override;
  FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* read) override;
  FT_STATUS FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                         std::uint32_t* eventStatus) override;
  FT_STATUS FT_Close(FT_HANDLE handle) override;

  std::string LastErrorText() const override { return lastError_; }

 private:
  d2xx::Handle Native(FT_HANDLE handle, const char* what);
  FT_STATUS Note(const char* what, FT_STATUS status);
  // The chip of key_ and `description` in the library's list, or why none.
  Result<d2xx::ListedChip> Find(const std::string& description);
  // " with serial number ..." / " at location ...", or empty.
  std::string KeyText() const;

  std::shared_ptr<d2xx::Library> library_;
  ChipKey key_;
  d2xx::Handle open_ = nullptr;
  std::string lastError_;
};

}  // namespace vestrel
