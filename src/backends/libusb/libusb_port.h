#pragma once
// The port on libusb-1.0, with the read behaviour of FTDI's own driver.
//
// While a chip is open, bulk IN transfers are always in flight; one event
// thread completes them, strips the two status bytes of every packet and
// appends the data to the port's receive buffer. Every USB transfer is
// asynchronous and completed by that thread (libusb 1.0.26 frees memory
// still in use when a synchronous transfer runs beside an event thread);
// the caller waits on the port's own condition. So:
//  - FT_Read waits on that buffer until it holds the count asked for or the
//    read time-out runs out, and returns whatever is there: a USB transfer
//    never takes bytes with it when a time-out strikes;
//  - FT_GetStatus reports the buffer's length at once, with no USB traffic;
//  - FT_Purge cancels the IN transfers in flight and drops what they carry
//    (full packets wait in a transfer until a short packet ends it), has
//    the chip empty its own buffers, empties the buffer and starts reading
//    again;
//  - FT_Write reports the bytes that went out when it times out part-way;
//  - a transient error on an IN transfer (a CRC or bit-stuffing error, a
//    babble, a stall: the halt is cleared) keeps the data that came with it
//    and the transfer goes out again; only repeated errors break the link;
//  - FT_Close from another thread wakes a waiting FT_Read.
// FT_OpenEx finds the chip among every FTDI chip (vendor 0x0403, any product
// id) by its product string and, when the port was made for one, its serial
// number; the kernel's serial driver is detached while the port holds it.
// FT_Close (and destruction) cancels the transfers and joins the thread: no
// callback runs after it returns, and a pulled cable cannot make it hang.
//
// One caller thread at a time, as for the vendor's driver (FT_Close may come
// from another thread while FT_Read waits).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/port/chip_info.h"
#include "link/port/d2xx_port.h"
#include "result/result.h"

struct libusb_config_descriptor;
struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

namespace vestrel {

class LibusbPort final : public D2xxPort {
 public:
  // FT_OpenEx by description opens only the chip of `key` (its serial
  // number, else its port path); the first with the description when the
  // key is empty.
  explicit LibusbPort(ChipKey key);
  ~LibusbPort() override;
  LibusbPort(const LibusbPort&) = delete;
  LibusbPort& operator=(const LibusbPort&) = delete;

  FT_STATUS FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) override;
  FT_STATUS FT_ResetDevice(FT_HANDLE handle) override;
  FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override;
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) override;
  FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t* ms) override;
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) override;
  // One SET_EVENT_CHAR request; SET_ERROR_CHAR follows only when the error
  // character is to be enabled, which the link never asks for.
  FT_STATUS FT_SetChars(FT_HANDLE handle, std::uint8_t eventChar, std::uint8_t eventEnable, std::uint8_t errorChar,
                        std::uint8_t errorEnable) override;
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
    LibusbPort* Port = nullptr;
    libusb_transfer* Transfer = nullptr;
    std::vector<unsigned char> Buffer;
    bool Submitted = false;
    bool Parked = false;  // completed, waiting for room in the receive buffer
  };

  static void OnTransfer(libusb_transfer* transfer);
  static void OnCall(libusb_transfer* transfer);
  void Completed(Slot& slot);
  // Submits call_ (filled by the caller) and waits until the event thread
  // has completed it; returns its status (or the submission's error as a
  // negative libusb error code).
  int RunCall();
  bool CancelReadingLocked(std::unique_lock<std::mutex>& lock);
  bool SubmitLocked(Slot& slot);
  void ResubmitParkedLocked();
  void EventLoop();
  bool Check(FT_HANDLE handle, const char* what);
  FT_STATUS Fail(FT_STATUS status, std::string text);
  FT_STATUS Control(const char* what, std::uint8_t request, std::uint16_t value);
  // A vendor request through call_: the data stage's length, or a negative
  // libusb error code.
  int ControlTransfer(std::uint8_t type, std::uint8_t request, std::uint16_t value, unsigned char* data,
                      std::uint16_t length);
  FT_STATUS OpenDevice(const char* arg, std::uint32_t flags);
  // The first interface's number and its bulk endpoints, as the chip's
  // active configuration describes them.
  void TakeEndpoints(const libusb_config_descriptor& config);
  Status StartReading();
  void Shutdown();
  std::size_t BufferedLocked() const { return rx_.size() - rxHead_; }
  void DropBufferedLocked();

  ChipKey key_;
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
  libusb_transfer* call_ = nullptr;  // writes and control requests, one at a time
  std::vector<unsigned char> callBuffer_;
  std::thread events_;

  // Shared with the event thread.
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::uint8_t> rx_;
  std::size_t rxHead_ = 0;
  int inFlight_ = 0;
  int errorsInARow_ = 0;   // IN transfers that failed since the last that completed
  bool purging_ = false;   // IN transfers are being cancelled: what they carry is dropped
  bool callDone_ = false;  // call_ has come back
  bool stopping_ = false;
  unsigned closes_ = 0;  // FT_Close (or destruction) began: a waiting read ends
  bool broken_ = false;  // a transfer failed: the chip is gone or the bus gave up
  std::string brokenText_;
};

}  // namespace vestrel
