/*
 * Opens one FTDI chip, keeps bulk IN transfers queued on it and serves reads from a buffer that
 * the event thread fills. Opening goes from libusb_init through finding and claiming the chip to
 * StartReading, and Shutdown undoes it in reverse once the event thread has been joined. Writes
 * and control requests share the single transfer call_ and block in RunCall until the event thread
 * reports it back. Methods ending in Locked expect mutex_ to be held; RunCall takes it itself, so
 * nothing may call RunCall, or Control above it, while holding the lock. Waiting callers all sleep
 * on arrived_ and recheck their own condition.
 */
#include "backends/libusb/libusb_port.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>

#include <libusb.h>

#include "backends/libusb/ftdi_protocol.h"
#include "backends/libusb/libusb_discovery.h"

namespace vestrel {

namespace {
using Clock = std::chrono::steady_clock;

constexpr int Transfers = 4;
constexpr std::size_t TransferBytes = 4096;  // as the vendor's driver asks by default
// A longer write goes out as several transfers: 150000 bytes become 65536, 65536 and 18928.
constexpr std::uint32_t WriteChunk = 65536;
constexpr unsigned ControlTimeoutMs = 1000;
// FT_Read moves the rest of the buffer down only after this many bytes have been consumed, so a
// run of small reads does not shift the whole buffer each time.
constexpr std::size_t CompactAfter = 65536;
// Close waits this long for cancelled transfers to come back before it gives
// up on them (they are then left allocated rather than freed under libusb).
constexpr auto CancelGrace = std::chrono::seconds(2);
// The longest the event thread sleeps in libusb before it looks at stopping_ again.
constexpr long EventSliceUs = 100000;
// IN transfers that may fail in a row (transient bus errors) before the
// link counts as broken.
constexpr int ErrorsInARowLimit = 16;

unsigned LibusbTimeout(std::uint32_t ms) {
  return static_cast<unsigned>(std::min<std::uint32_t>(ms, INT_MAX));
}

// libusb's time-out for the next part of a write: 0 (no limit) when the
// write has none, what is left of it before `deadline`, or nothing once it
// has run out.
std::optional<unsigned> TimeLeft(bool bounded, Clock::time_point deadline) {
  if (!bounded) return 0U;
  // Rounded up because libusb reads a time-out of 0 as no limit: with 0.3 ms left this gives 1,
  // not an endless transfer.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return std::nullopt;
  return LibusbTimeout(static_cast<std::uint32_t>(left));
}

// libusb's error code for how a bulk OUT transfer that did not time out
// ended; 0 when it completed.
int OutTransferError(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return 0;
    case LIBUSB_TRANSFER_NO_DEVICE:
      return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_STALL:
      return LIBUSB_ERROR_PIPE;
    default:
      return LIBUSB_ERROR_IO;
  }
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

// Whether `chip` is the one FT_OpenEx asks for: by its serial number, or by
// its description and then the port's key (its serial number, else its
// location) when the port was made for one chip.
bool Wanted(const libusb::FoundChip& chip, const std::string& wanted, bool byDescription, const ChipKey& key) {
  // A serial number given by the caller decides alone; the port's key is not consulted.
  if (!byDescription) return chip.Serial == wanted;
  if (chip.Description != wanted) return false;
  // A serial number in the key outranks its location, so a chip moved to another USB port still
  // matches.
  if (!key.Serial.empty()) return chip.Serial == key.Serial;
  return key.Location.empty() || chip.Location == key.Location;
}

// Repeats the conditions Wanted applied, in the same precedence, so the text names what was really
// searched for.
std::string NotFoundText(const libusb::ChipList& chips, const std::string& wanted, bool byDescription,
                         const ChipKey& key) {
  std::string text = "FT_OpenEx: no FTDI chip ";
  text += byDescription ? "described as \"" + wanted + "\"" : "with serial number \"" + wanted + "\"";
  if (byDescription && !key.Serial.empty()) text += " with serial number \"" + key.Serial + "\"";
  if (byDescription && key.Serial.empty() && !key.Location.empty()) text += " at " + key.Location;
  text += " (" + std::to_string(chips.FtdiChips()) + " FTDI chip(s) attached)";
  if (!chips.Unreadable().empty()) text += "; unreadable: " + chips.Unreadable();
  return text;
}
}  // namespace

LibusbPort::LibusbPort(ChipKey key) : key_(std::move(key)) {}

LibusbPort::~LibusbPort() {
  Shutdown();
}

FT_STATUS LibusbPort::Fail(FT_STATUS status, std::string text) {
  lastError_ = std::move(text);
  return status;
}

std::string LibusbPort::LastErrorText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The reason the link broke shows only while no call has recorded an error of its own.
  if (!brokenText_.empty() && lastError_.empty()) return brokenText_;
  return lastError_;
}

bool LibusbPort::Check(FT_HANDLE handle, const char* what) {
  // Shutdown sets handle_ to 0 and device_ to null, so a handle kept from before a close is
  // refused here, as is 0 itself.
  if (device_ != nullptr && handle != 0 && handle == handle_) return true;
  lastError_ = std::string(what) + ": the chip is not open";
  return false;
}

void LibusbPort::DropBufferedLocked() {
  // The two are reset together: BufferedLocked() subtracts rxHead_ from the size, and a head left
  // beyond an empty buffer would wrap around to a huge count.
  rx_.clear();
  rxHead_ = 0;
}

// ---- the reading side: transfers always in flight ----

void LibusbPort::OnTransfer(libusb_transfer* transfer) {
  auto* slot = static_cast<Slot*>(transfer->user_data);
  slot->Port->Completed(*slot);
}

bool LibusbPort::SubmitLocked(Slot& slot) {
  // The caller's lock keeps the books straight: should the transfer complete at once, Completed()
  // has to wait for mutex_ and so finds Submitted and inFlight_ already updated.
  const int rc = libusb_submit_transfer(slot.Transfer);
  if (rc != 0) {
    broken_ = true;
    // The first reason is kept, since later failures usually follow from it.
    if (brokenText_.empty()) brokenText_ = libusb::Describe("libusb_submit_transfer", rc);
    return false;
  }
  slot.Submitted = true;
  ++inFlight_;
  return true;
}

void LibusbPort::ResubmitParkedLocked() {
  // Called after bytes have been taken or dropped. The slots stay parked while the buffer is still
  // at its limit, and for good once the port is stopping or broken.
  if (stopping_ || broken_ || BufferedLocked() >= ReceiveLimit) return;
  for (Slot& slot : slots_) {
    if (!slot.Parked) continue;
    slot.Parked = false;
    if (!SubmitLocked(slot)) return;
  }
}

// Runs on the event thread for every IN transfer that comes back, whatever its outcome. It settles
// the counts, saves the data, judges the status and then sends the slot out again, parks it, or
// retires it when the port is stopping or broken.
void LibusbPort::Completed(Slot& slot) {
  libusb_transfer* t = slot.Transfer;
  // A stalled endpoint answers nothing until its halt is cleared (an ioctl,
  // not a transfer: safe on the event thread).
  if (t->status == LIBUSB_TRANSFER_STALL) libusb_clear_halt(t->dev_handle, t->endpoint);
  std::lock_guard<std::mutex> lock(mutex_);
  slot.Submitted = false;
  --inFlight_;
  // Bytes that came before a purge or with a failed transfer: a failed
  // transfer's data is good up to its actual length.
  const bool keep = !purging_ && t->actual_length > 0 && t->status != LIBUSB_TRANSFER_NO_DEVICE;
  if (keep) ftdi::AppendPacketData(t->buffer, static_cast<std::size_t>(t->actual_length), packetSize_, rx_);
  switch (t->status) {
    case LIBUSB_TRANSFER_COMPLETED:
      // Only a completed transfer ends a run of errors. A cancelled one neither ends nor lengthens
      // it.
      errorsInARow_ = 0;
      break;
    case LIBUSB_TRANSFER_CANCELLED:
      break;
    case LIBUSB_TRANSFER_NO_DEVICE:
      broken_ = true;
      if (brokenText_.empty()) brokenText_ = "the chip left the bus (bulk IN transfer: no device)";
      break;
    default:  // transient: a bus error, a babble, a stall
      if (++errorsInARow_ >= ErrorsInARowLimit) {
        broken_ = true;
        if (brokenText_.empty())
          brokenText_ = "bulk IN transfers failed " + std::to_string(errorsInARow_) +
                        " times in a row: " + std::string(libusb_error_name(t->status));
      }
      break;
  }
  if (!stopping_ && !broken_ && t->status != LIBUSB_TRANSFER_CANCELLED) {
    // During a purge even a transfer that completed normally must not go out again, or inFlight_
    // might not reach 0. It is parked until FT_Purge clears purging_ and resubmits it.
    if (purging_ || BufferedLocked() >= ReceiveLimit)
      slot.Parked = true;
    else
      SubmitLocked(slot);
  } else if (t->status == LIBUSB_TRANSFER_CANCELLED && purging_) {
    slot.Parked = true;
  }
  // Wakes both kinds of waiter: FT_Read, for data or a broken link, and CancelReadingLocked, for
  // the count of transfers in flight.
  arrived_.notify_all();
}

void LibusbPort::OnCall(libusb_transfer* transfer) {
  auto* port = static_cast<LibusbPort*>(transfer->user_data);
  std::lock_guard<std::mutex> lock(port->mutex_);
  port->callDone_ = true;
  port->arrived_.notify_all();
}

// Returns 0 once the transfer has come back, whether or not it succeeded; callers then look at
// call_->status. A nonzero result means it was never submitted. It must not run on the event
// thread, which would then wait for itself.
int LibusbPort::RunCall() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Cleared before submitting and under the lock: OnCall needs the same lock, so its signal cannot
  // slip in between the submission and the wait.
  callDone_ = false;
  // Set here for every call, which is why the callers fill the transfer with a null callback and
  // null user data.
  call_->callback = &LibusbPort::OnCall;
  call_->user_data = this;
  const int rc = libusb_submit_transfer(call_);
  if (rc != 0) return rc;
  arrived_.wait(lock, [this] { return callDone_; });
  return 0;
}

// Cancels the IN transfers in flight and waits until they have come back;
// false when some did not within the grace time.
bool LibusbPort::CancelReadingLocked(std::unique_lock<std::mutex>& lock) {
  // Cancelling only asks; each transfer still comes back through Completed(). The wait releases
  // the lock meanwhile, without which the event thread could not count them down.
  for (Slot& slot : slots_)
    if (slot.Submitted) libusb_cancel_transfer(slot.Transfer);
  return arrived_.wait_for(lock, CancelGrace, [this] { return inFlight_ == 0; });
}

void LibusbPort::EventLoop() {
  // The zero time point means that stopping has not been noticed yet. The grace period starts at
  // the first pass that sees stopping_, not when the thread starts.
  Clock::time_point giveUp{};
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        // Leaving earlier would strand cancelled transfers, since their callbacks run only while
        // this thread handles events.
        if (inFlight_ == 0) return;
        if (giveUp == Clock::time_point{}) giveUp = Clock::now() + CancelGrace;
        if (Clock::now() >= giveUp) return;
      }
    }
    timeval slice{0, EventSliceUs};
    // Called with mutex_ released, because the callbacks it runs take that lock.
    libusb_handle_events_timeout_completed(context_, &slice, nullptr);
  }
}

Status LibusbPort::StartReading() {
  // Sized once, before any address is taken: each transfer keeps a pointer to its Slot and buffer,
  // which a later resize could move.
  slots_.resize(Transfers);
  // A whole number of packets, and at least one, so that a full packet never overruns the end of
  // the buffer. Packets of 64 bytes give 4096; packets of 1000 would give 4 * 1000 = 4000.
  const std::size_t bytes = std::max(TransferBytes / packetSize_, std::size_t{1}) * packetSize_;
  for (Slot& slot : slots_) {
    slot.Port = this;
    slot.Buffer.resize(bytes);
    slot.Transfer = libusb_alloc_transfer(0);
    if (slot.Transfer == nullptr) return Failure{"libusb_alloc_transfer failed"};
    libusb_fill_bulk_transfer(slot.Transfer, device_, inEndpoint_, slot.Buffer.data(), static_cast<int>(bytes),
                              &LibusbPort::OnTransfer, &slot, 0);
  }
  call_ = libusb_alloc_transfer(0);
  if (call_ == nullptr) return Failure{"libusb_alloc_transfer failed"};
  {
    // Clears what an earlier opening left behind. closes_ is left out on purpose: it only has to
    // differ from the value a waiting read remembered, so it must keep counting.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    broken_ = false;
    purging_ = false;
    errorsInARow_ = 0;
    brokenText_.clear();
    DropBufferedLocked();
    for (Slot& slot : slots_)
      if (!SubmitLocked(slot)) break;
  }
  // Started even when a submission failed: if the third slot is refused, the first two are already
  // in flight and need this thread to bring them back when Shutdown cancels them.
  events_ = std::thread(&LibusbPort::EventLoop, this);
  std::lock_guard<std::mutex> lock(mutex_);
  if (broken_) return Failure{brokenText_};
  return {};
}

// Undoes whatever part of the opening was reached, so it also serves a failed StartReading. With
// no context it does nothing, which lets the destructor run after FT_Close.
void LibusbPort::Shutdown() {
  if (context_ == nullptr) return;
  bool abandoned = false;
  // Without a thread nothing was submitted either, as when allocating a transfer failed, and there
  // is nothing to cancel.
  if (events_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      // A waiting read compares this counter rather than stopping_, which is reset at the end of
      // this method, possibly before that read gets the lock again.
      ++closes_;
      for (Slot& slot : slots_)
        if (slot.Submitted) libusb_cancel_transfer(slot.Transfer);
      arrived_.notify_all();  // a read waiting on another thread ends
    }
    // Ends the event thread's current sleep, so that closing need not wait for the slice to run
    // out.
    libusb_interrupt_event_handler(context_);
    // Joined without the lock, since the thread needs it to finish Completed(). Nothing below may
    // move above this line: until the join, callbacks still use the slots and the device.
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
      if (slot.Transfer != nullptr) libusb_free_transfer(slot.Transfer);
    // call_ is null when StartReading failed before allocating it; libusb accepts a null transfer
    // here.
    libusb_free_transfer(call_);
  }
  call_ = nullptr;
  if (device_ != nullptr && !abandoned) {
    libusb_release_interface(device_, interface_);
    libusb_close(device_);
  }
  if (!abandoned) libusb_exit(context_);
  device_ = nullptr;
  context_ = nullptr;
  handle_ = 0;
  std::lock_guard<std::mutex> lock(mutex_);  // a read woken by the close may still look
  slots_.clear();
  DropBufferedLocked();
  stopping_ = false;
  inFlight_ = 0;
}

// ---- opening ----

FT_STATUS LibusbPort::OpenDevice(const char* arg, std::uint32_t flags) {
  // Lives only as long as this method, so its device references are gone before FT_OpenEx can call
  // libusb_exit. The open handle keeps a reference of its own.
  libusb::ChipList chips;
  if (const Status found = chips.Find(context_); !found)
    return Fail(FT_DEVICE_NOT_FOUND, "FT_OpenEx: " + found.Reason());

  const std::string wanted = arg;
  const bool byDescription = flags == FT_OPEN_BY_DESCRIPTION;
  const auto match = std::find_if(chips.Chips().begin(), chips.Chips().end(), [&](const libusb::FoundChip& chip) {
    return Wanted(chip, wanted, byDescription, key_);
  });
  if (match == chips.Chips().end()) return Fail(FT_DEVICE_NOT_FOUND, NotFoundText(chips, wanted, byDescription, key_));

  int rc = libusb_open(match->Device, &device_);
  if (rc != 0) {
    device_ = nullptr;
    return Fail(FT_DEVICE_NOT_OPENED, libusb::Describe("FT_OpenEx: libusb_open", rc));
  }
  libusb_config_descriptor* config = nullptr;
  rc = libusb_get_active_config_descriptor(match->Device, &config);
  if (rc == 0) {
    TakeEndpoints(*config);
    libusb_free_config_descriptor(config);
  }
  // From here on a failure must also close the device; FT_OpenEx then only has the context left to
  // release.
  auto fail = [&](FT_STATUS status, std::string text) {
    libusb_close(device_);
    device_ = nullptr;
    return Fail(status, std::move(text));
  };
  if (rc != 0) return fail(FT_DEVICE_NOT_OPENED, libusb::Describe("FT_OpenEx: reading the configuration", rc));
  // A packet no larger than the status bytes could carry no data.
  if (inEndpoint_ == 0 || outEndpoint_ == 0 || packetSize_ <= ftdi::StatusBytes)
    return fail(FT_DEVICE_NOT_OPENED, "FT_OpenEx: the chip's first interface has no bulk endpoints in both directions");
  // The kernel's serial driver (ftdi_sio) lets go of the chip while we hold it.
  libusb_set_auto_detach_kernel_driver(device_, 1);
  // The claim is the step that detaches the kernel driver, so the automatic detaching has to be
  // switched on before it; releasing the interface gives the driver back.
  rc = libusb_claim_interface(device_, interface_);
  if (rc != 0)
    return fail(FT_DEVICE_NOT_OPENED,
                libusb::Describe("FT_OpenEx: claiming the chip (another program may hold it)", rc));
  return FT_OK;
}

void LibusbPort::TakeEndpoints(const libusb_config_descriptor& config) {
  // Only the first interface is used, so on a chip with several only the first channel can be
  // reached. The return leaves the endpoint fields as they were.
  if (config.bNumInterfaces == 0 || config.interface[0].num_altsetting <= 0) return;
  const libusb_interface_descriptor& alt = config.interface[0].altsetting[0];
  interface_ = alt.bInterfaceNumber;
  // The requests count interfaces from 1: interface 0 becomes index 1.
  portIndex_ = static_cast<std::uint16_t>(interface_ + 1);
  for (int e = 0; e < alt.bNumEndpoints; ++e) {
    const libusb_endpoint_descriptor& ep = alt.endpoint[e];
    if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
    if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0) {
      inEndpoint_ = ep.bEndpointAddress;
      // The low 11 bits of wMaxPacketSize hold the size; the bits above them have another meaning
      // and would inflate it. 0x0200 gives 512.
      packetSize_ = ep.wMaxPacketSize & 0x7FF;
    } else {
      outEndpoint_ = ep.bEndpointAddress;
    }
  }
}

FT_STATUS LibusbPort::FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) {
  if (arg == nullptr || handle == nullptr) return Fail(FT_INVALID_PARAMETER, "FT_OpenEx: no argument");
  if (flags != FT_OPEN_BY_DESCRIPTION && flags != FT_OPEN_BY_SERIAL_NUMBER)
    return Fail(FT_INVALID_PARAMETER, "FT_OpenEx: only opening by description or serial number is supported");
  // context_ doubles as the mark of an open port: it is set first when opening and cleared by each
  // failure path and by Shutdown.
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
  // Once StartReading has been tried, transfers and a thread may exist, so only the full Shutdown
  // will do. Fail comes after it so that this reason is the text that stays.
  if (const Status reading = StartReading(); !reading) {
    Shutdown();
    return Fail(FT_IO_ERROR, "FT_OpenEx: " + reading.Reason());
  }
  // The handle is the device pointer's value, which is never 0 for an open device.
  handle_ = reinterpret_cast<FT_HANDLE>(device_);
  *handle = handle_;
  lastError_.clear();
  return FT_OK;
}

// ---- the chip's control requests ----

int LibusbPort::ControlTransfer(std::uint8_t type, std::uint8_t request, std::uint16_t value, unsigned char* data,
                                std::uint16_t length) {
  // The setup packet and the data stage share one buffer, setup first: reading the one-byte
  // latency timer takes 8 + 1 bytes.
  callBuffer_.assign(LIBUSB_CONTROL_SETUP_SIZE + length, 0);
  // Must come before the next call, which takes the transfer's length from the setup packet.
  libusb_fill_control_setup(callBuffer_.data(), type, request, value, portIndex_, length);
  libusb_fill_control_transfer(call_, device_, callBuffer_.data(), nullptr, nullptr, ControlTimeoutMs);
  const int rc = RunCall();
  if (rc != 0) return rc;
  switch (call_->status) {
    case LIBUSB_TRANSFER_COMPLETED: {
      // actual_length counts the data stage alone, without the setup bytes. The bound keeps the
      // copy within the caller's length.
      const int got = std::min<int>(call_->actual_length, length);
      if (got > 0 && data != nullptr) std::memcpy(data, libusb_control_transfer_get_data(call_), got);
      return got;
    }
    case LIBUSB_TRANSFER_STALL:
      return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_TIMED_OUT:
      return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_NO_DEVICE:
      return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW:
      return LIBUSB_ERROR_OVERFLOW;
    default:
      return LIBUSB_ERROR_IO;
  }
}

FT_STATUS LibusbPort::Control(const char* what, std::uint8_t request, std::uint16_t value) {
  const int rc = ControlTransfer(ftdi::RequestOut, request, value, nullptr, 0);
  if (rc < 0) return Fail(StatusFor(rc), libusb::Describe(what, rc));
  return FT_OK;
}

FT_STATUS LibusbPort::FT_ResetDevice(FT_HANDLE handle) {
  if (!Check(handle, "FT_ResetDevice")) return FT_INVALID_HANDLE;
  const FT_STATUS status = Control("FT_ResetDevice", ftdi::Reset, ftdi::ResetChip);
  // Taken only after the request, since Control locks mutex_ itself. The buffer is emptied even if
  // the request failed, and the room gained lets parked transfers go out again.
  std::lock_guard<std::mutex> lock(mutex_);
  DropBufferedLocked();
  ResubmitParkedLocked();
  return status;
}

FT_STATUS LibusbPort::FT_Purge(FT_HANDLE handle, std::uint32_t mask) {
  if (!Check(handle, "FT_Purge")) return FT_INVALID_HANDLE;
  FT_STATUS status = FT_OK;
  if ((mask & FT_PURGE_RX) != 0) {
    // Full packets wait inside an IN transfer until a short packet ends it:
    // they are dropped with the transfer, and reading starts again only
    // once the chip has emptied its own buffer.
    bool cancelled = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Set under the same lock as the cancelling, so that no transfer can complete in between and
      // add old bytes or go out again.
      purging_ = true;
      cancelled = CancelReadingLocked(lock);
    }
    status = Control("FT_Purge", ftdi::Reset, ftdi::FlushToHost);
    std::lock_guard<std::mutex> lock(mutex_);
    purging_ = false;
    DropBufferedLocked();
    ResubmitParkedLocked();
    if (!cancelled && status == FT_OK)
      status = Fail(FT_IO_ERROR, "FT_Purge: the IN transfers did not come back after cancelling");
  }
  if ((mask & FT_PURGE_TX) != 0) {
    // Tried even when the receive half failed; the first failure is the status returned.
    const FT_STATUS tx = Control("FT_Purge", ftdi::Reset, ftdi::FlushToDevice);
    if (status == FT_OK) status = tx;
  }
  return status;
}

FT_STATUS LibusbPort::FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) {
  if (!Check(handle, "FT_SetLatencyTimer")) return FT_INVALID_HANDLE;
  return Control("FT_SetLatencyTimer", ftdi::SetLatencyTimer, ms);
}

FT_STATUS LibusbPort::FT_SetChars(FT_HANDLE handle, std::uint8_t eventChar, std::uint8_t eventEnable,
                                  std::uint8_t errorChar, std::uint8_t errorEnable) {
  if (!Check(handle, "FT_SetChars")) return FT_INVALID_HANDLE;
  const FT_STATUS status = Control("FT_SetChars", ftdi::SetEventChar, ftdi::CharValue(eventChar, eventEnable != 0));
  if (status != FT_OK || errorEnable == 0) return status;
  return Control("FT_SetChars", ftdi::SetErrorChar, ftdi::CharValue(errorChar, true));
}

FT_STATUS LibusbPort::FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t* ms) {
  if (ms == nullptr) return Fail(FT_INVALID_PARAMETER, "FT_GetLatencyTimer: no place for the value");
  if (!Check(handle, "FT_GetLatencyTimer")) return FT_INVALID_HANDLE;
  unsigned char value = 0;
  const int rc = ControlTransfer(ftdi::RequestIn, ftdi::GetLatencyTimer, 0, &value, 1);
  if (rc < 0) return Fail(StatusFor(rc), libusb::Describe("FT_GetLatencyTimer", rc));
  // A completed request may still carry no data, and value would then be only its initial 0.
  if (rc != 1) return Fail(FT_IO_ERROR, "FT_GetLatencyTimer: the chip sent no value");
  *ms = value;
  return FT_OK;
}

FT_STATUS LibusbPort::FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) {
  if (!Check(handle, "FT_SetTimeouts")) return FT_INVALID_HANDLE;
  // Kept in the port and not sent to the chip; each FT_Read or FT_Write takes its limit from here
  // when it starts.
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
  // One deadline covers the whole write, not each part: with 1000 ms set and 400 ms spent on the
  // first part, the second gets 600.
  const auto deadline = Clock::now() + std::chrono::milliseconds(writeTimeoutMs_);
  std::uint32_t sent = 0;
  while (sent < length) {
    const std::optional<unsigned> timeout = TimeLeft(bounded, deadline);
    if (!timeout) break;
    const std::uint32_t chunk = std::min(length - sent, WriteChunk);
    // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
    libusb_fill_bulk_transfer(call_, device_, outEndpoint_, const_cast<unsigned char*>(bytes + sent),
                              static_cast<int>(chunk), nullptr, nullptr, *timeout);
    // The caller's bytes are used in place without a copy, which works because RunCall does not
    // return before libusb is done with them.
    int rc = RunCall();
    if (rc == 0) {
      // Counted before the status is looked at, because a transfer that timed out or failed may
      // have sent some of its bytes.
      if (call_->actual_length > 0) sent += std::min(static_cast<std::uint32_t>(call_->actual_length), chunk);
      // A time-out is not an error: the call returns FT_OK with a short count. It must leave the
      // loop here, as OutTransferError would turn it into an I/O error.
      if (call_->status == LIBUSB_TRANSFER_TIMED_OUT) break;
      rc = OutTransferError(call_->status);
    }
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
  // Remembered under the lock before waiting, so a close that begins during the wait shows as a
  // difference.
  const unsigned closes = closes_;
  auto ready = [&] { return BufferedLocked() >= length || broken_ || closes_ != closes; };
  if (readTimeoutMs_ == 0)
    arrived_.wait(lock, ready);
  else
    arrived_.wait_until(lock, Clock::now() + std::chrono::milliseconds(readTimeoutMs_), ready);
  const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(length, BufferedLocked()));
  // Copied under the lock, since the event thread may append to rx_ and move its storage.
  if (count > 0) std::memcpy(buffer, rx_.data() + rxHead_, count);
  rxHead_ += count;
  if (rxHead_ == rx_.size()) {
    DropBufferedLocked();
  } else if (rxHead_ >= CompactAfter) {
    // With 100000 bytes held and 70000 consumed, this moves the remaining 30000 to the front.
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(rxHead_));
    rxHead_ = 0;
  }
  // Comes after the head has moved, so that the room just made is counted.
  ResubmitParkedLocked();
  *read = count;
  if (count < length && closes_ != closes) return FT_IO_ERROR;  // closed while it waited
  // A broken link is reported only when the read falls short: bytes that arrived before the break
  // are still delivered with FT_OK. A plain time-out also falls short, but returns FT_OK.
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
  // Held back while bytes remain, so that a caller polling the queue can still fetch them before
  // it sees the failure.
  if (broken_ && *rxQueue == 0) {
    lastError_ = "FT_GetStatus: " + brokenText_;
    return FT_IO_ERROR;
  }
  return FT_OK;
}

FT_STATUS LibusbPort::FT_Close(FT_HANDLE handle) {
  // A second close with the same handle ends here with FT_INVALID_HANDLE.
  if (!Check(handle, "FT_Close")) return FT_INVALID_HANDLE;
  Shutdown();
  return FT_OK;
}

}  // namespace vestrel
