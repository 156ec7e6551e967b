#include "backends/libusb/libusb_port.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "backends/libusb/ftdi_protocol.h"
#include "backends/libusb/libusb_discovery.h"

namespace vestrel {

namespace {
using Clock = std::chrono::steady_clock;

constexpr int Transfers = 4;
constexpr std::size_t TransferBytes = 4096;  // as the vendor's driver asks by default
constexpr std::uint32_t WriteChunk = 65536;
constexpr unsigned ControlTimeoutMs = 1000;
constexpr std::size_t CompactAfter = 65536;
// Close waits this long for cancelled transfers to come back before it gives
// up on them (they are then left allocated rather than freed under libusb).
constexpr auto CancelGrace = std::chrono::seconds(2);
constexpr long EventSliceUs = 100000;

unsigned LibusbTimeout(std::uint32_t ms) {
  return static_cast<unsigned>(std::min<std::uint32_t>(ms, INT_MAX));
}

FT_STATUS StatusFor(int code) {
  switch (code) {
    case LIBUSB_ERROR_NO_DEVICE:
      return FT_IO_ERROR;
    case LIBUSB_ERROR_NO_MEM:
      return FT_INSUFFICIENT_RESOURCES;
    case LIBUSB_ERROR_INVALID_PARAM:
      return FT_INVALID_PARAMETER;
    default:
      return FT_IO_ERROR;
  }
}
}  // namespace

LibusbPort::LibusbPort(std::string serial) : serial_(std::move(serial)) {}

LibusbPort::~LibusbPort() {
  Shutdown();
}

FT_STATUS LibusbPort::Fail(FT_STATUS status, std::string text) {
  lastError_ = std::move(text);
  return status;
}

std::string LibusbPort::LastErrorText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!brokenText_.empty() && lastError_.empty()) return brokenText_;
  return lastError_;
}

bool LibusbPort::Check(FT_HANDLE handle, const char* what) {
  if (device_ != nullptr && handle != 0 && handle == handle_) return true;
  lastError_ = std::string(what) + ": the chip is not open";
  return false;
}

void LibusbPort::DropBufferedLocked() {
  rx_.clear();
  rxHead_ = 0;
}

// ---- the reading side: transfers always in flight ----

void LibusbPort::OnTransfer(libusb_transfer* transfer) {
  auto* slot = static_cast<Slot*>(transfer->user_data);
  slot->port->Completed(*slot);
}

bool LibusbPort::SubmitLocked(Slot& slot) {
  const int rc = libusb_submit_transfer(slot.transfer);
  if (rc != 0) {
    broken_ = true;
    if (brokenText_.empty()) brokenText_ = libusb::Describe("libusb_submit_transfer", rc);
    return false;
  }
  slot.submitted = true;
  ++inFlight_;
  return true;
}

void LibusbPort::ResubmitParkedLocked() {
  if (stopping_ || broken_ || BufferedLocked() >= ReceiveLimit) return;
  for (Slot& slot : slots_) {
    if (!slot.parked) continue;
    slot.parked = false;
    if (!SubmitLocked(slot)) return;
  }
}

void LibusbPort::Completed(Slot& slot) {
  libusb_transfer* t = slot.transfer;
  std::lock_guard<std::mutex> lock(mutex_);
  slot.submitted = false;
  --inFlight_;
  switch (t->status) {
    case LIBUSB_TRANSFER_COMPLETED:
      if (t->actual_length > 0)
        ftdi::AppendPacketData(t->buffer, static_cast<std::size_t>(t->actual_length), packetSize_, rx_);
      break;
    case LIBUSB_TRANSFER_CANCELLED:
      break;
    case LIBUSB_TRANSFER_NO_DEVICE:
      broken_ = true;
      if (brokenText_.empty()) brokenText_ = "the chip left the bus (bulk IN transfer: no device)";
      break;
    default:
      broken_ = true;
      if (brokenText_.empty()) brokenText_ = "bulk IN transfer failed: " + std::string(libusb_error_name(t->status));
      break;
  }
  if (!stopping_ && !broken_ && t->status != LIBUSB_TRANSFER_CANCELLED) {
    if (BufferedLocked() >= ReceiveLimit)
      slot.parked = true;
    else
      SubmitLocked(slot);
  }
  arrived_.notify_all();
}

void LibusbPort::EventLoop() {
  Clock::time_point giveUp{};
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        if (inFlight_ == 0) return;
        if (giveUp == Clock::time_point{}) giveUp = Clock::now() + CancelGrace;
        if (Clock::now() >= giveUp) return;
      }
    }
    timeval slice{0, EventSliceUs};
    libusb_handle_events_timeout_completed(context_, &slice, nullptr);
  }
}

bool LibusbPort::StartReading(std::string* error) {
  slots_.resize(Transfers);
  const std::size_t bytes = std::max(TransferBytes / packetSize_, std::size_t{1}) * packetSize_;
  for (Slot& slot : slots_) {
    slot.port = this;
    slot.buffer.resize(bytes);
    slot.transfer = libusb_alloc_transfer(0);
    if (slot.transfer == nullptr) {
      *error = "libusb_alloc_transfer failed";
      return false;
    }
    libusb_fill_bulk_transfer(slot.transfer, device_, inEndpoint_, slot.buffer.data(), static_cast<int>(bytes),
                              &LibusbPort::OnTransfer, &slot, 0);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    broken_ = false;
    brokenText_.clear();
    DropBufferedLocked();
    for (Slot& slot : slots_) {
      if (!SubmitLocked(slot)) {
        *error = brokenText_;
        break;
      }
    }
  }
  events_ = std::thread(&LibusbPort::EventLoop, this);
  std::lock_guard<std::mutex> lock(mutex_);
  return !broken_;
}

void LibusbPort::Shutdown() {
  if (context_ == nullptr) return;
  bool abandoned = false;
  if (events_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      for (Slot& slot : slots_)
        if (slot.submitted) libusb_cancel_transfer(slot.transfer);
    }
    libusb_interrupt_event_handler(context_);
    events_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned = inFlight_ > 0;
  }
  if (abandoned) {
    // libusb still owns transfers that never came back: freeing them, or the
    // context under them, is not safe. Leave them; the handle is dead anyway.
    lastError_ = "FT_Close: " + std::to_string(inFlight_) + " USB transfer(s) did not come back after cancelling";
  } else {
    for (Slot& slot : slots_)
      if (slot.transfer != nullptr) libusb_free_transfer(slot.transfer);
  }
  slots_.clear();
  if (device_ != nullptr && !abandoned) {
    libusb_release_interface(device_, interface_);
    libusb_close(device_);
  }
  if (!abandoned) libusb_exit(context_);
  device_ = nullptr;
  context_ = nullptr;
  handle_ = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  DropBufferedLocked();
  stopping_ = false;
  inFlight_ = 0;
}

// ---- opening ----

FT_STATUS LibusbPort::OpenDevice(const char* arg, std::uint32_t flags) {
  libusb::ChipList chips;
  std::string error;
  if (!chips.Find(context_, &error)) return Fail(FT_DEVICE_NOT_FOUND, "FT_OpenEx: " + error);

  const std::string wanted = arg;
  const bool byDescription = flags == FT_OPEN_BY_DESCRIPTION;
  const libusb::FoundChip* match = nullptr;
  for (const auto& chip : chips.Chips()) {
    if (byDescription ? chip.description != wanted : chip.serial != wanted) continue;
    if (byDescription && !serial_.empty() && chip.serial != serial_) continue;
    match = &chip;
    break;
  }
  if (match == nullptr) {
    std::string text = "FT_OpenEx: no FTDI chip ";
    text += byDescription ? "described as \"" + wanted + "\"" : "with serial number \"" + wanted + "\"";
    if (byDescription && !serial_.empty()) text += " with serial number \"" + serial_ + "\"";
    text += " (" + std::to_string(chips.FtdiChips()) + " FTDI chip(s) attached)";
    if (!chips.Unreadable().empty()) text += "; unreadable: " + chips.Unreadable();
    return Fail(FT_DEVICE_NOT_FOUND, std::move(text));
  }

  int rc = libusb_open(match->device, &device_);
  if (rc != 0) {
    device_ = nullptr;
    return Fail(FT_DEVICE_NOT_OPENED, libusb::Describe("FT_OpenEx: libusb_open", rc));
  }
  libusb_config_descriptor* config = nullptr;
  rc = libusb_get_active_config_descriptor(match->device, &config);
  if (rc == 0) {
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
      const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
      interface_ = alt.bInterfaceNumber;
      portIndex_ = static_cast<std::uint16_t>(interface_ + 1);
      for (int e = 0; e < alt.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[e];
        if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
        if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0) {
          inEndpoint_ = ep.bEndpointAddress;
          packetSize_ = ep.wMaxPacketSize & 0x7FF;
        } else {
          outEndpoint_ = ep.bEndpointAddress;
        }
      }
    }
    libusb_free_config_descriptor(config);
  }
  auto fail = [&](FT_STATUS status, std::string text) {
    libusb_close(device_);
    device_ = nullptr;
    return Fail(status, std::move(text));
  };
  if (rc != 0) return fail(FT_DEVICE_NOT_OPENED, libusb::Describe("FT_OpenEx: reading the configuration", rc));
  if (inEndpoint_ == 0 || outEndpoint_ == 0 || packetSize_ <= ftdi::StatusBytes)
    return fail(FT_DEVICE_NOT_OPENED, "FT_OpenEx: the chip's first interface has no bulk endpoints in both directions");
  // The kernel's serial driver (ftdi_sio) lets go of the chip while we hold it.
  libusb_set_auto_detach_kernel_driver(device_, 1);
  rc = libusb_claim_interface(device_, interface_);
  if (rc != 0)
    return fail(FT_DEVICE_NOT_OPENED,
                libusb::Describe("FT_OpenEx: claiming the chip (another program may hold it)", rc));
  return FT_OK;
}

FT_STATUS LibusbPort::FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) {
  if (arg == nullptr || handle == nullptr) return Fail(FT_INVALID_PARAMETER, "FT_OpenEx: no argument");
  if (flags != FT_OPEN_BY_DESCRIPTION && flags != FT_OPEN_BY_SERIAL_NUMBER)
    return Fail(FT_INVALID_PARAMETER, "FT_OpenEx: only opening by description or serial number is supported");
  if (context_ != nullptr) return Fail(FT_DEVICE_NOT_OPENED, "FT_OpenEx: this port already has a chip open");

  const int rc = libusb_init(&context_);
  if (rc != 0) {
    context_ = nullptr;
    return Fail(FT_INSUFFICIENT_RESOURCES, libusb::Describe("FT_OpenEx: libusb_init", rc));
  }
  const FT_STATUS status = OpenDevice(arg, flags);
  if (status != FT_OK) {
    libusb_exit(context_);
    context_ = nullptr;
    return status;
  }
  std::string error;
  if (!StartReading(&error)) {
    Shutdown();
    return Fail(FT_IO_ERROR, "FT_OpenEx: " + error);
  }
  handle_ = reinterpret_cast<FT_HANDLE>(device_);
  *handle = handle_;
  lastError_.clear();
  return FT_OK;
}

// ---- the chip's control requests ----

FT_STATUS LibusbPort::Control(const char* what, std::uint8_t request, std::uint16_t value) {
  const int rc =
      libusb_control_transfer(device_, ftdi::RequestOut, request, value, portIndex_, nullptr, 0, ControlTimeoutMs);
  if (rc < 0) return Fail(StatusFor(rc), libusb::Describe(what, rc));
  return FT_OK;
}

FT_STATUS LibusbPort::FT_ResetDevice(FT_HANDLE handle) {
  if (!Check(handle, "FT_ResetDevice")) return FT_INVALID_HANDLE;
  const FT_STATUS status = Control("FT_ResetDevice", ftdi::Reset, ftdi::ResetChip);
  std::lock_guard<std::mutex> lock(mutex_);
  DropBufferedLocked();
  ResubmitParkedLocked();
  return status;
}

FT_STATUS LibusbPort::FT_Purge(FT_HANDLE handle, std::uint32_t mask) {
  if (!Check(handle, "FT_Purge")) return FT_INVALID_HANDLE;
  FT_STATUS status = FT_OK;
  if ((mask & FT_PURGE_RX) != 0) {
    status = Control("FT_Purge", ftdi::Reset, ftdi::FlushToHost);
    std::lock_guard<std::mutex> lock(mutex_);
    DropBufferedLocked();
    ResubmitParkedLocked();
  }
  if ((mask & FT_PURGE_TX) != 0) {
    const FT_STATUS tx = Control("FT_Purge", ftdi::Reset, ftdi::FlushToDevice);
    if (status == FT_OK) status = tx;
  }
  return status;
}

FT_STATUS LibusbPort::FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) {
  if (!Check(handle, "FT_SetLatencyTimer")) return FT_INVALID_HANDLE;
  return Control("FT_SetLatencyTimer", ftdi::SetLatencyTimer, ms);
}

FT_STATUS LibusbPort::FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t* ms) {
  if (ms == nullptr) return Fail(FT_INVALID_PARAMETER, "FT_GetLatencyTimer: no place for the value");
  if (!Check(handle, "FT_GetLatencyTimer")) return FT_INVALID_HANDLE;
  unsigned char value = 0;
  const int rc = libusb_control_transfer(device_, ftdi::RequestIn, ftdi::GetLatencyTimer, 0, portIndex_, &value, 1,
                                         ControlTimeoutMs);
  if (rc < 0) return Fail(StatusFor(rc), libusb::Describe("FT_GetLatencyTimer", rc));
  if (rc != 1) return Fail(FT_IO_ERROR, "FT_GetLatencyTimer: the chip sent no value");
  *ms = value;
  return FT_OK;
}

FT_STATUS LibusbPort::FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) {
  if (!Check(handle, "FT_SetTimeouts")) return FT_INVALID_HANDLE;
  readTimeoutMs_ = readMs;
  writeTimeoutMs_ = writeMs;
  return FT_OK;
}

// ---- data ----

FT_STATUS LibusbPort::FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) {
  if (written == nullptr || (buffer == nullptr && length > 0))
    return Fail(FT_INVALID_PARAMETER, "FT_Write: no buffer or no place for the count");
  *written = 0;
  if (!Check(handle, "FT_Write")) return FT_INVALID_HANDLE;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const bool bounded = writeTimeoutMs_ > 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(writeTimeoutMs_);
  std::uint32_t sent = 0;
  while (sent < length) {
    unsigned timeout = 0;  // libusb: no limit
    if (bounded) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      timeout = LibusbTimeout(static_cast<std::uint32_t>(left));
    }
    const std::uint32_t chunk = std::min(length - sent, WriteChunk);
    int done = 0;
    // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
    const int rc = libusb_bulk_transfer(device_, outEndpoint_, const_cast<unsigned char*>(bytes + sent),
                                        static_cast<int>(chunk), &done, timeout);
    if (done > 0) sent += std::min(static_cast<std::uint32_t>(done), chunk);
    if (rc == LIBUSB_ERROR_TIMEOUT) break;
    if (rc != 0) {
      *written = sent;
      return Fail(StatusFor(rc), libusb::Describe("FT_Write", rc));
    }
  }
  *written = sent;
  return FT_OK;
}

FT_STATUS LibusbPort::FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* read) {
  if (read == nullptr || (buffer == nullptr && length > 0))
    return Fail(FT_INVALID_PARAMETER, "FT_Read: no buffer or no place for the count");
  *read = 0;
  if (!Check(handle, "FT_Read")) return FT_INVALID_HANDLE;
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [&] { return BufferedLocked() >= length || broken_; };
  if (readTimeoutMs_ == 0)
    arrived_.wait(lock, ready);
  else
    arrived_.wait_until(lock, Clock::now() + std::chrono::milliseconds(readTimeoutMs_), ready);
  const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(length, BufferedLocked()));
  if (count > 0) std::memcpy(buffer, rx_.data() + rxHead_, count);
  rxHead_ += count;
  if (rxHead_ == rx_.size()) {
    DropBufferedLocked();
  } else if (rxHead_ >= CompactAfter) {
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(rxHead_));
    rxHead_ = 0;
  }
  ResubmitParkedLocked();
  *read = count;
  if (count < length && broken_) {
    lastError_ = "FT_Read: " + brokenText_;
    return FT_IO_ERROR;
  }
  return FT_OK;
}

FT_STATUS LibusbPort::FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                                   std::uint32_t* eventStatus) {
  if (rxQueue == nullptr || txQueue == nullptr || eventStatus == nullptr)
    return Fail(FT_INVALID_PARAMETER, "FT_GetStatus: no place for the values");
  if (!Check(handle, "FT_GetStatus")) return FT_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(mutex_);
  *rxQueue = static_cast<std::uint32_t>(std::min<std::size_t>(BufferedLocked(), UINT32_MAX));
  *txQueue = 0;  // writes return only once their bytes have gone out
  *eventStatus = 0;
  if (broken_ && *rxQueue == 0) {
    lastError_ = "FT_GetStatus: " + brokenText_;
    return FT_IO_ERROR;
  }
  return FT_OK;
}

FT_STATUS LibusbPort::FT_Close(FT_HANDLE handle) {
  if (!Check(handle, "FT_Close")) return FT_INVALID_HANDLE;
  Shutdown();
  return FT_OK;
}

}  // namespace vestrel
