#pragma once
// The port on libusb-1.0, with the read behaviour of FTDI's own driver.
//
// While a chip is open, bulk IN transfers are always in flight; one event
// thread completes them, strips the two status bytes of every packet and
// appends the data to the port's receive buffer. So:
//  - FT_Read waits on that buffer until it holds the count asked for or the
//    read time-out runs out, and returns whatever is there: a USB transfer
//    never takes bytes with it when a time-out strikes;
//  - FT_GetStatus reports the buffer's length at once, with no USB traffic;
//  - FT_Purge empties the buffer and has the chip empty its own buffers;
//  - FT_Write reports the bytes that went out when it times out part-way.
// FT_OpenEx finds the chip among every FTDI chip (vendor 0x0403, any product
// id) by its product string and, when the port was made for one, its serial
// number; the kernel's serial driver is detached while the port holds it.
// FT_Close (and destruction) cancels the transfers and joins the thread: no
// callback runs after it returns, and a pulled cable cannot make it hang.
//
// One caller thread at a time, as for the vendor's driver.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/port/d2xx_port.h"

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

namespace vestrel {

class LibusbPort final : public D2xxPort {
 public:
  // `serial`: when not empty, FT_OpenEx by description opens only the chip
  // with this serial number.
  explicit LibusbPort(std::string serial);
  ~LibusbPort() override;
  LibusbPort(const LibusbPort&) = delete;
  LibusbPort& operator=(const LibusbPort&) = delete;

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
  std::string LastErrorText() const override;

  // The receive buffer stops taking packets (and the chip is no longer
  // asked for them) while it holds this much; reading makes room again.
  static constexpr std::size_t ReceiveLimit = std::size_t{1} << 20;

 private:
  struct Slot {
    LibusbPort* port = nullptr;
    libusb_transfer* transfer = nullptr;
    std::vector<unsigned char> buffer;
    bool submitted = false;
    bool parked = false;  // completed, waiting for room in the receive buffer
  };

  static void OnTransfer(libusb_transfer* transfer);
  void Completed(Slot& slot);
  bool SubmitLocked(Slot& slot);
  void ResubmitParkedLocked();
  void EventLoop();
  bool Check(FT_HANDLE handle, const char* what);
  FT_STATUS Fail(FT_STATUS status, std::string text);
  FT_STATUS Control(const char* what, std::uint8_t request, std::uint16_t value);
  FT_STATUS OpenDevice(const char* arg, std::uint32_t flags);
  bool StartReading(std::string* error);
  void Shutdown();
  std::size_t BufferedLocked() const { return rx_.size() - rxHead_; }
  void DropBufferedLocked();

  std::string serial_;
  std::uint32_t readTimeoutMs_ = 0;  // 0: wait without limit, as the vendor's driver
  std::uint32_t writeTimeoutMs_ = 0;
  std::string lastError_;

  libusb_context* context_ = nullptr;
  libusb_device_handle* device_ = nullptr;
  FT_HANDLE handle_ = 0;
  int interface_ = 0;
  std::uint16_t portIndex_ = 1;  // wIndex of the vendor requests: interface A is 1
  unsigned char inEndpoint_ = 0;
  unsigned char outEndpoint_ = 0;
  std::size_t packetSize_ = 64;
  std::vector<Slot> slots_;
  std::thread events_;

  // Shared with the event thread.
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::uint8_t> rx_;
  std::size_t rxHead_ = 0;
  int inFlight_ = 0;
  bool stopping_ = false;
  bool broken_ = false;  // a transfer failed: the chip is gone or the bus gave up
  std::string brokenText_;
};

}  // namespace vestrel
