/*
 * Gives the link a D2XX-style port on top of one libftdi context. FT_OpenEx finds the chip, opens
 * it and hands out a handle, which the other FT_ calls check before they touch the context.
 * Received bytes travel from libftdi through chunk_ into rx_, and Take hands them out from rxHead_
 * onwards; FT_Read and FT_GetStatus share that path, so bytes found by a status call are kept for
 * the next read. Failures leave their text in lastError_. No lock is taken, so calls on one port
 * must not overlap.
 */
#include "backends/libftdi/libftdi_port.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "backends/libftdi/libftdi_discovery.h"
#include "backends/libftdi/libftdi_errors.h"

namespace vestrel {

namespace {
// libftdi's own default USB time-out, kept until the link sets its own.
constexpr std::uint32_t DefaultTimeoutMs = 5000;
// One poll takes at most this much from libftdi.
constexpr std::size_t ChunkSize = 65536;
// Compacting the receive buffer once this much of its front has been read.
constexpr std::size_t CompactAfter = 65536;
// Added to the latency period for a status poll: with 16 ms the USB time-out is 36 ms.
constexpr std::uint32_t PollSlackMs = 20;

int UsbTimeout(std::uint32_t ms) {
  // 0 would mean "wait forever" to libusb; a D2XX time-out of 0 never waits
  // longer than the chip's next packet, which the default covers.
  if (ms == 0) return static_cast<int>(DefaultTimeoutMs);
  // The context's time-out fields are ints, so 4000000000 ms becomes 2147483647 instead of a
  // negative number.
  return static_cast<int>(std::min<std::uint32_t>(ms, INT_MAX));
}
}  // namespace

// Touches no USB: the chip is looked up only in FT_OpenEx. The chunk buffer is allocated once here
// and reused by every poll.
LibftdiPort::LibftdiPort(std::string serial)
    : serial_(std::move(serial)),
      readTimeoutMs_(DefaultTimeoutMs),
      writeTimeoutMs_(DefaultTimeoutMs),
      chunk_(ChunkSize) {}

LibftdiPort::~LibftdiPort() {
  CloseContext();
}

// Lets a caller record the text and return the status in one statement. The text stays after later
// successes until another failure replaces it or a successful FT_OpenEx clears it.
FT_STATUS LibftdiPort::Fail(FT_STATUS status, std::string text) {
  lastError_ = std::move(text);
  return status;
}

// Sets the error text itself, so callers just return FT_INVALID_HANDLE. It must run before
// context_ is used, because that pointer is null while the port is closed.
bool LibftdiPort::Check(FT_HANDLE handle, const char* what) {
  if (context_ != nullptr && handle != 0 && handle == handle_) return true;
  lastError_ = std::string(what) + ": the chip is not open";
  return false;
}

// Shared by FT_Close and the destructor; a second call does nothing. Zeroing handle_ makes Check
// refuse the old handle, and unread bytes go so that they cannot turn up in a later session.
void LibftdiPort::CloseContext() {
  if (context_ == nullptr) return;
  context_.reset();  // closes the USB device when it is open
  handle_ = 0;
  DropBuffered();
}

void LibftdiPort::DropBuffered() {
  rx_.clear();
  rxHead_ = 0;
}

// Copies out at most what is buffered and returns that count, which may be 0. Bytes leave by
// moving rxHead_, so small reads do not shift the rest of the buffer each time.
std::uint32_t LibftdiPort::Take(std::uint8_t* out, std::uint32_t count) {
  const std::uint32_t n = std::min(count, Buffered());
  if (n > 0) std::memcpy(out, rx_.data() + rxHead_, n);
  rxHead_ += n;
  // Either the buffer is empty and restarts at 0, or a long consumed front is cut off. With 100000
  // bytes held, taking 70000 moves the other 30000 to the front; taking 40000 moves nothing and
  // leaves rxHead_ at 40000.
  if (rxHead_ == rx_.size()) {
    DropBuffered();
  } else if (rxHead_ >= CompactAfter) {
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(rxHead_));
    rxHead_ = 0;
  }
  return n;
}

int LibftdiPort::Poll(std::uint32_t wanted, std::uint32_t timeoutMs) {
  // libftdi returns once `wanted` bytes have come (keeping any surplus in its
  // own buffer) or after the first packet that carries no data, so this waits
  // for the chip's next packet at most.
  const auto size = std::min<std::size_t>(std::max<std::uint32_t>(wanted, 1), chunk_.size());
  // Without the floor of 1, a time-out of 0 would become the 5000 ms default in UsbTimeout.
  context_->usb_read_timeout = UsbTimeout(std::max<std::uint32_t>(timeoutMs, 1));
  int rc = ftdi_read_data(context_.get(), chunk_.data(), static_cast<int>(size));
  // The field belongs to the whole context, so the link's own time-out is put back whether or not
  // the read succeeded.
  context_->usb_read_timeout = UsbTimeout(readTimeoutMs_);
  if (rc == LIBUSB_ERROR_TIMEOUT) rc = 0;
  if (rc > 0) rx_.insert(rx_.end(), chunk_.begin(), chunk_.begin() + rc);
  return rc;
}

int LibftdiPort::DrainLibraryBuffer() {
  // With a size within what libftdi holds, ftdi_read_data answers from its
  // buffer without touching the bus.
  int total = 0;
  while (context_->readbuffer_remaining > 0) {
    const auto held = std::min<std::size_t>(context_->readbuffer_remaining, chunk_.size());
    const int rc = ftdi_read_data(context_.get(), chunk_.data(), static_cast<int>(held));
    // A result of 0 ends the loop too, since it would otherwise repeat without progress.
    if (rc <= 0) return rc < 0 ? rc : total;
    rx_.insert(rx_.end(), chunk_.begin(), chunk_.begin() + rc);
    total += rc;
  }
  return total;
}

FT_STATUS LibftdiPort::FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) {
  if (arg == nullptr || handle == nullptr) return Fail(FT_INVALID_PARAMETER, "FT_OpenEx: no argument");
  if (flags != FT_OPEN_BY_DESCRIPTION && flags != FT_OPEN_BY_SERIAL_NUMBER)
    return Fail(FT_INVALID_PARAMETER, "FT_OpenEx: only opening by description or serial number is supported");
  // A second open would replace context_ and close the chip behind the handle already given out,
  // so FT_Close has to come first.
  if (context_ != nullptr) return Fail(FT_DEVICE_NOT_OPENED, "FT_OpenEx: this port already has a chip open");

  // Held locally until the chip is open: an early return frees it and leaves the port closed, with
  // context_ still null.
  libftdi::Context context = libftdi::NewContext();
  if (context == nullptr)
    return Fail(FT_INSUFFICIENT_RESOURCES, "FT_OpenEx: ftdi_new failed (libusb could not be initialised)");

  libftdi::ChipList chips;
  const int found = chips.Find(context.get());
  if (found < 0) {
    lastError_ = libftdi::DescribeFailure("ftdi_usb_find_all", context.get(), found);
    return FT_DEVICE_NOT_FOUND;
  }

  const std::string wanted = arg;
  const libftdi::FoundChip* match = nullptr;
  // The first match in libftdi's list order wins when several chips fit.
  for (const auto& chip : chips.Chips()) {
    const bool byDescription = flags == FT_OPEN_BY_DESCRIPTION;
    if (byDescription ? chip.description != wanted : chip.serial != wanted) continue;
    // Tells apart chips with the same description: given serials "A1" and "B2" and serial_ "B2",
    // the first is passed over. Opening by serial number ignores serial_.
    if (byDescription && !serial_.empty() && chip.serial != serial_) continue;
    match = &chip;
    break;
  }
  if (match == nullptr) {
    std::string text = "FT_OpenEx: no FTDI chip ";
    text +=
        flags == FT_OPEN_BY_DESCRIPTION ? "described as \"" + wanted + "\"" : "with serial number \"" + wanted + "\"";
    if (flags == FT_OPEN_BY_DESCRIPTION && !serial_.empty()) text += " with serial number \"" + serial_ + "\"";
    text += " (" + std::to_string(found) + " FTDI chip(s) attached)";
    if (!chips.Unreadable().empty()) text += "; unreadable: " + chips.Unreadable();
    return Fail(FT_DEVICE_NOT_FOUND, std::move(text));
  }

  const int rc = ftdi_usb_open_dev(context.get(), match->device);
  if (rc < 0) {
    // The text is built before returning, because libftdi's message lives in the local context.
    lastError_ = libftdi::DescribeFailure("ftdi_usb_open_dev", context.get(), rc);
    return libftdi::StatusFor(libftdi::Operation::Open, rc);
  }
  context_ = std::move(context);
  context_->usb_read_timeout = UsbTimeout(readTimeoutMs_);
  context_->usb_write_timeout = UsbTimeout(writeTimeoutMs_);
  DropBuffered();
  // The context's address serves as the handle: it is never 0 while open, which is the value Check
  // treats as closed.
  handle_ = reinterpret_cast<FT_HANDLE>(context_.get());
  *handle = handle_;
  lastError_.clear();
  return FT_OK;
}

FT_STATUS LibftdiPort::FT_ResetDevice(FT_HANDLE handle) {
  if (!Check(handle, "FT_ResetDevice")) return FT_INVALID_HANDLE;
  // Bytes received before the reset are dropped first, so they are gone even when the reset
  // request fails.
  DropBuffered();
  const int rc = ftdi_usb_reset(context_.get());
  if (rc < 0)
    return Fail(libftdi::StatusFor(libftdi::Operation::Control, rc),
                libftdi::DescribeFailure("ftdi_usb_reset", context_.get(), rc));
  return FT_OK;
}

FT_STATUS LibftdiPort::FT_Purge(FT_HANDLE handle, std::uint32_t mask) {
  if (!Check(handle, "FT_Purge")) return FT_INVALID_HANDLE;
  const bool rx = (mask & FT_PURGE_RX) != 0;
  const bool tx = (mask & FT_PURGE_TX) != 0;
  if (!rx && !tx) return FT_OK;
  // rx_ is part of the receive queue the link sees; left alone, it would feed old bytes to the
  // next FT_Read.
  if (rx) DropBuffered();
  // libftdi 1.5's tc*flush functions name the queues as the host sees them
  // (its older ftdi_usb_purge_*_buffer names are swapped).
  int rc = 0;
  const char* what = "ftdi_tcioflush";
  if (rx && tx) {
    rc = ftdi_tcioflush(context_.get());
  } else if (rx) {
    what = "ftdi_tciflush";
    rc = ftdi_tciflush(context_.get());
  } else {
    what = "ftdi_tcoflush";
    rc = ftdi_tcoflush(context_.get());
  }
  if (rc < 0)
    return Fail(libftdi::StatusFor(libftdi::Operation::Control, rc),
                libftdi::DescribeFailure(what, context_.get(), rc));
  return FT_OK;
}

FT_STATUS LibftdiPort::FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) {
  if (!Check(handle, "FT_SetLatencyTimer")) return FT_INVALID_HANDLE;
  const int rc = ftdi_set_latency_timer(context_.get(), ms);
  // Kept only on success, since FT_GetStatus derives its wait from the latency the chip really
  // uses.
  if (rc >= 0) latencyMs_ = ms;
  // libftdi answers -1 for a latency out of range, which for a uint8_t can only be 0; that is the
  // caller's mistake, not an I/O error.
  if (rc < 0)
    return Fail(rc == -1 ? FT_INVALID_PARAMETER : libftdi::StatusFor(libftdi::Operation::Control, rc),
                libftdi::DescribeFailure("ftdi_set_latency_timer", context_.get(), rc));
  return FT_OK;
}

FT_STATUS LibftdiPort::FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t* ms) {
  if (ms == nullptr) return Fail(FT_INVALID_PARAMETER, "FT_GetLatencyTimer: no place for the value");
  if (!Check(handle, "FT_GetLatencyTimer")) return FT_INVALID_HANDLE;
  unsigned char value = 0;
  const int rc = ftdi_get_latency_timer(context_.get(), &value);
  if (rc < 0)
    return Fail(libftdi::StatusFor(libftdi::Operation::Control, rc),
                libftdi::DescribeFailure("ftdi_get_latency_timer", context_.get(), rc));
  *ms = value;
  return FT_OK;
}

FT_STATUS LibftdiPort::FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) {
  if (!Check(handle, "FT_SetTimeouts")) return FT_INVALID_HANDLE;
  // Stored as given, not converted: a read time-out of 0 gives FT_Read a deadline of now, while
  // the context's field gets 5000.
  readTimeoutMs_ = readMs;
  writeTimeoutMs_ = writeMs;
  // libftdi 1.5 has no setter; the context's fields are its public interface.
  context_->usb_read_timeout = UsbTimeout(readMs);
  context_->usb_write_timeout = UsbTimeout(writeMs);
  return FT_OK;
}

FT_STATUS LibftdiPort::FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) {
  if (written == nullptr || (buffer == nullptr && length > 0))
    return Fail(FT_INVALID_PARAMETER, "FT_Write: no buffer or no place for the count");
  *written = 0;
  if (!Check(handle, "FT_Write")) return FT_INVALID_HANDLE;
  if (length == 0) return FT_OK;
  // ftdi_write_data takes its size as an int.
  if (length > static_cast<std::uint32_t>(INT_MAX)) return Fail(FT_INVALID_PARAMETER, "FT_Write: too long");
  const int rc = ftdi_write_data(context_.get(), static_cast<const unsigned char*>(buffer), static_cast<int>(length));
  if (rc < 0)
    return Fail(libftdi::StatusFor(libftdi::Operation::Transfer, rc),
                libftdi::DescribeFailure("ftdi_write_data", context_.get(), rc));
  *written = static_cast<std::uint32_t>(rc);
  return FT_OK;
}

FT_STATUS LibftdiPort::FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* read) {
  if (read == nullptr || (buffer == nullptr && length > 0))
    return Fail(FT_INVALID_PARAMETER, "FT_Read: no buffer or no place for the count");
  *read = 0;
  if (!Check(handle, "FT_Read")) return FT_INVALID_HANDLE;
  auto* out = static_cast<std::uint8_t*>(buffer);

  // One deadline covers the whole read, however many polls it takes. Running out of time is not an
  // error: the call returns FT_OK with a smaller count.
  const auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs_);
  // Bytes left by an earlier read or status call are older than anything still to come, so they go
  // out first.
  std::uint32_t got = Take(out, length);
  while (got < length) {
    int rc = DrainLibraryBuffer();
    // The chip is polled only when neither buffer has anything, so bytes already here never wait
    // for USB.
    if (rc >= 0 && Buffered() == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      rc = Poll(length - got, static_cast<std::uint32_t>(std::max<long long>(left, 1)));
    }
    if (rc < 0) {
      *read = got;
      return Fail(libftdi::StatusFor(libftdi::Operation::Transfer, rc),
                  libftdi::DescribeFailure("ftdi_read_data", context_.get(), rc));
    }
    got += Take(out + got, length - got);
    // Checked after the poll, so even a time-out of 0 asks the chip once. With 100 ms and a
    // latency of 16 ms, a silent line takes about six empty polls before this ends the loop.
    if (got >= length || Clock::now() >= deadline) break;
  }
  *read = got;
  return FT_OK;
}

FT_STATUS LibftdiPort::FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                                    std::uint32_t* eventStatus) {
  if (rxQueue == nullptr || txQueue == nullptr || eventStatus == nullptr)
    return Fail(FT_INVALID_PARAMETER, "FT_GetStatus: no place for the values");
  *rxQueue = 0;
  *txQueue = 0;
  *eventStatus = 0;
  if (!Check(handle, "FT_GetStatus")) return FT_INVALID_HANDLE;
  // Held bytes are moved out first, so the poll starts with libftdi's buffer empty.
  int rc = DrainLibraryBuffer();
  // A chip sends at least a status packet every latency period; one that
  // sends nothing is not waited for longer than that, with some slack.
  if (rc >= 0) rc = Poll(static_cast<std::uint32_t>(chunk_.size()), latencyMs_ + PollSlackMs);
  // One poll hands over at most 65536 bytes; a surplus stays with libftdi and has to be counted as
  // well. With 10 unread bytes and 50 new ones the queue length is 60.
  if (rc >= 0) rc = DrainLibraryBuffer();
  *rxQueue = Buffered();
  if (rc < 0)
    return Fail(libftdi::StatusFor(libftdi::Operation::Transfer, rc),
                libftdi::DescribeFailure("ftdi_read_data", context_.get(), rc));
  return FT_OK;
}

FT_STATUS LibftdiPort::FT_Close(FT_HANDLE handle) {
  if (!Check(handle, "FT_Close")) return FT_INVALID_HANDLE;
  // The failure text is taken while the context still exists. The context is then dropped even if
  // closing failed, so the handle is dead either way and the port can be opened again.
  const int rc = ftdi_usb_close(context_.get());
  std::string text = rc < 0 ? libftdi::DescribeFailure("ftdi_usb_close", context_.get(), rc) : std::string();
  CloseContext();
  if (rc < 0) return Fail(libftdi::StatusFor(libftdi::Operation::Close, rc), std::move(text));
  return FT_OK;
}

}  // namespace vestrel
