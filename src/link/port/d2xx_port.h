#pragma once
// The eleven chip operations the device link relies on, shaped like FTDI's D2XX
// calls. Every backend (simulated chip, libusb, the vendor library loaded at
// run time) implements this interface; the link never knows which one it has.
//
// Contract relied on by the link:
//  - FT_OpenEx: FT_OK and a non-zero handle when a chip whose USB description
//    equals the string is attached and free; otherwise another status and the
//    handle untouched.
//  - FT_SetTimeouts: the two time-outs hold for every later read and write.
//  - FT_Write: returns within the write time-out; FT_OK with a count equal to
//    the length once the whole buffer has gone out.
//  - FT_Read: returns as soon as `length` bytes have arrived, or when the read
//    time-out runs out, then with FT_OK and the smaller count.
//  - FT_SetChars: with the event character enabled, a byte from the device
//    equal to it makes the chip send what it holds at once, without waiting
//    for the latency timer, unless it is the first byte the chip holds; the
//    byte stays in the data. The error character is passed on as given.
//  - FT_GetStatus: the receive-queue length is the number of received bytes
//    waiting, reported at once without waiting.
//  - Any operation on a handle that is not open returns a status other than
//    FT_OK and transfers nothing.

#include <cstdint>
#include <string>

#include "link/port/ft_types.h"

namespace vestrel {

class D2xxPort {
 public:
  virtual ~D2xxPort() = default;

  virtual FT_STATUS FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) = 0;
  virtual FT_STATUS FT_ResetDevice(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) = 0;
  virtual FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) = 0;
  virtual FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t* ms) = 0;
  virtual FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) = 0;
  virtual FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) = 0;
  virtual FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* read) = 0;
  virtual FT_STATUS FT_SetChars(FT_HANDLE handle, std::uint8_t eventChar, std::uint8_t eventEnable,
                                std::uint8_t errorChar, std::uint8_t errorEnable) = 0;
  virtual FT_STATUS FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                                 std::uint32_t* eventStatus) = 0;
  virtual FT_STATUS FT_Close(FT_HANDLE handle) = 0;

  // The backend's own text for its last failure (libusb / vendor library
  // message), empty when it has none. For diagnostics only.
  virtual std::string LastErrorText() const { return {}; }
  // After an FT_OpenEx that succeeded: how the chip was reached, when that
  // is worth telling (another way was tried first, and why it failed);
  // else empty. For diagnostics only.
  virtual std::string OpenNote() const { return {}; }
};

}  // namespace vestrel
