#pragma once
// The port on libftdi1 (and through it libusb-1.0).
//
// What D2XX gives and the FTDI USB protocol does not, this port builds:
//  - FT_Read waits for the whole count against its own deadline: libftdi's
//    ftdi_read_data returns early, with 0 bytes, every time the chip sends a
//    packet holding only its two status bytes (once per latency period).
//  - FT_GetStatus' receive-queue length: the chip cannot be asked. Every read
//    pulls what the chip delivered into a receive buffer of the port's own;
//    the queue length is what that buffer holds after one more poll of the
//    chip (which returns within the chip's latency period).
//  - FT_SetTimeouts sets the libftdi context's USB time-outs (libftdi 1.5 has
//    no setter).
// No baud rate is set: the chip is used at whatever rate it comes up with.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "backends/libftdi/libftdi_context.h"
#include "link/port/d2xx_port.h"

namespace vestrel {

class LibftdiPort final : public D2xxPort {
 public:
  // `serial`: when not empty, FT_OpenEx by description opens only the chip
  // with this serial number.
  explicit LibftdiPort(std::string serial = {});
  ~LibftdiPort() override;
  LibftdiPort(const LibftdiPort&) = delete;
  LibftdiPort& operator=(const LibftdiPort&) = delete;

  FT_STATUS FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) override;
  FT_STATUS FT_ResetDevice(FT_HANDLE handle) override;
  FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override;
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) override;
  FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t* ms) override;
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) override;
  FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) override;
  FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* read) override;
  FT_STATUS FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                         std::uint32_t* eventStatus) override;
  FT_STATUS FT_Close(FT_HANDLE handle) override;

  std::string LastErrorText() const override { return lastError_; }

 private:
  using Clock = std::chrono::steady_clock;

  bool Check(FT_HANDLE handle, const char* what);
  FT_STATUS Fail(FT_STATUS status, std::string text);
  // One ftdi_read_data call for up to `wanted` bytes, waiting at most
  // `timeoutMs` for the chip; what it returns is appended to rx_. Returns the
  // libftdi code (bytes delivered, or negative); a USB time-out counts as
  // nothing delivered, since a chip that sends no packet at all while it has
  // nothing to say is silent, not broken.
  int Poll(std::uint32_t wanted, std::uint32_t timeoutMs);
  // Moves what libftdi still holds in its own buffer into rx_ (no USB traffic).
  int DrainLibraryBuffer();
  std::uint32_t Buffered() const { return static_cast<std::uint32_t>(rx_.size() - rxHead_); }
  std::uint32_t Take(std::uint8_t* out, std::uint32_t count);
  void DropBuffered();
  void CloseContext();

  std::string serial_;
  libftdi::Context context_;
  FT_HANDLE handle_ = 0;
  std::uint32_t readTimeoutMs_;
  std::uint32_t writeTimeoutMs_;
  std::uint8_t latencyMs_ = 16;
  std::vector<std::uint8_t> rx_;
  std::size_t rxHead_ = 0;
  std::vector<std::uint8_t> chunk_;
  std::string lastError_;
};

}  // namespace vestrel
