/*
 * Drives one chip of a shared D2XX Library through FT_-style calls, with at most one chip open per
 * port. FT_OpenEx selects the chip by description and key and keeps the native handle in open_.
 * The later calls pass their handle through Native, which accepts only that one, then forward to
 * the Library and send the status through Note. Failures leave their text in lastError_, except
 * for null arguments, which are refused without changing it. A successful open clears the text;
 * other successful calls leave an older one standing.
 */
#include "backends/d2xx/d2xx_vendor_port.h"

#include <cstdint>
#include <string>

namespace vestrel {

// Opens nothing yet. Sharing the Library keeps its module loaded for as long as the port exists.
VendorD2xxPort::VendorD2xxPort(std::shared_ptr<d2xx::Library> library, ChipKey key)
    : library_(std::move(library)), key_(std::move(key)) {}

VendorD2xxPort::~VendorD2xxPort() {
  // FT_Close sets open_ to nullptr, so a chip already closed is not closed a second time here.
  if (open_ != nullptr) library_->Close(open_);
}

// Hands the status back unchanged, so a caller can record and return it in one expression.
FT_STATUS VendorD2xxPort::Note(const char* what, FT_STATUS status) {
  if (status != FT_OK) {
    lastError_ =
        std::string(what) + ": " + FtStatusName(status) + " (" + std::to_string(status) + ") from " + library_->Path;
  }
  return status;
}

d2xx::Handle VendorD2xxPort::Native(FT_HANDLE handle, const char* what) {
  // Without the null test, a null handle on a closed port would match open_ and come back as
  // nullptr with no reason recorded.
  if (open_ != nullptr && handle == reinterpret_cast<FT_HANDLE>(open_)) return open_;
  lastError_ = std::string(what) + ": the chip is not open";
  return nullptr;
}

// The text begins with a space because it is spliced directly behind other words. The serial
// number goes before the location, the same precedence Find uses.
std::string VendorD2xxPort::KeyText() const {
  if (!key_.Serial.empty()) return " with serial number \"" + key_.Serial + "\"";
  if (!key_.Location.empty()) return " at location " + key_.Location;
  return {};
}

Result<d2xx::ListedChip> VendorD2xxPort::Find(const std::string& description) {
  Result<std::vector<d2xx::ListedChip>> listed = library_->List();
  if (!listed) return Failure{"FT_OpenEx: " + listed.Reason()};
  const auto wanted = [&](const d2xx::ListedChip& chip) {
    // A serial number in the key decides alone; the location counts only when the key has no
    // serial number, and an empty key matches every chip.
    if (!key_.Serial.empty()) return chip.Serial == key_.Serial;
    if (!key_.Location.empty()) return d2xx::LocationText(chip.Location) == key_.Location;
    return true;
  };
  // Points into the local list, so the result has to be returned as a copy.
  const d2xx::ListedChip* found = nullptr;
  bool keySeen = false;
  for (const d2xx::ListedChip& chip : *listed) {
    if (!wanted(chip)) continue;
    // Set before the description is compared, so that the failure text can tell a chip with the
    // wrong description from one that is absent.
    keySeen = true;
    if (chip.Description != description) continue;
    // With no key, a chip open elsewhere is passed over for a free one.
    if (found == nullptr || ((found->Flags & d2xx::OpenedFlag) != 0 && (chip.Flags & d2xx::OpenedFlag) == 0))
      found = &chip;
    // With no key and three matching chips flagged 1, 0, 1, the first is held, the second replaces
    // it and ends the search. If all are open, the first is returned and the open attempt decides.
    // With a key, the first match ends the search even if it is open.
    if (!key_.Empty() || (chip.Flags & d2xx::OpenedFlag) == 0) break;
  }
  if (found != nullptr) return *found;
  return Failure{"FT_OpenEx: no chip described as \"" + description + "\"" + KeyText() + " in the list of " +
                 library_->Path +
                 (keySeen && !key_.Empty() ? " (a chip" + KeyText() + " has another description)" : "")};
}

FT_STATUS VendorD2xxPort::FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) {
  if (arg == nullptr || handle == nullptr) return FT_INVALID_PARAMETER;
  if (open_ != nullptr) {
    lastError_ = "FT_OpenEx: this port already has a chip open";
    return FT_DEVICE_NOT_OPENED;
  }
  if (flags != FT_OPEN_BY_DESCRIPTION) {
    lastError_ = "FT_OpenEx: only opening by description is supported";
    return FT_INVALID_PARAMETER;
  }
  // Starts as nullptr so that a success that delivers no handle can be recognised below.
  d2xx::Handle native = nullptr;
  FT_STATUS status = FT_OK;
  if (!library_->CanList()) {
    // The chip the description names cannot be looked up: only the first one can be opened.
    if (!key_.Empty()) {
      lastError_ = "FT_OpenEx: " + library_->Path + " cannot list chips (no FT_CreateDeviceInfoList), so the chip" +
                   KeyText() + " cannot be found";
      return FT_DEVICE_NOT_FOUND;
    }
    // The Library takes a non-const pointer, so it gets a writable copy of the description.
    std::string key = arg;
    status = library_->OpenEx(key.data(), FT_OPEN_BY_DESCRIPTION, &native);
  } else {
    // D2XX opens by one key at a time: the chip is found in the library's
    // list by its key and description, then opened by its serial number,
    // or by its location when it has none or the key names its place
    // (another chip may carry the same serial number).
    Result<d2xx::ListedChip> chip = Find(arg);
    // The list lock is released once Find returns, so the chip may leave before it is opened; the
    // status of the open then reports that.
    if (!chip) {
      lastError_ = chip.Reason();
      return FT_DEVICE_NOT_FOUND;
    }
    // For a key with only the location "0x142" this is false even if the chip has a serial number,
    // and 0x142 is opened by location. With an empty key, a chip that has a serial number is
    // opened by it.
    if (!chip->Serial.empty() && (!key_.Serial.empty() || key_.Location.empty())) {
      status = library_->OpenEx(chip->Serial.data(), FT_OPEN_BY_SERIAL_NUMBER, &native);
    } else {
      // The location id itself stands in the argument's place.
      status = library_->OpenEx(reinterpret_cast<void*>(static_cast<std::uintptr_t>(chip->Location)),
                                FT_OPEN_BY_LOCATION, &native);
    }
  }
  if (status != FT_OK) {
    // Another user of the shared Library may have had a listing fail since Find ran. OpenEx then
    // returns a bare FT_DEVICE_NOT_FOUND, and the stored reason says more than that status.
    const std::string broken = library_->Broken();
    if (!broken.empty()) {
      lastError_ = "FT_OpenEx: " + broken;
      return status;
    }
    return Note("FT_OpenEx", status);
  }
  if (native == nullptr) {
    lastError_ = "FT_OpenEx: the library reported success without a handle";
    return FT_OTHER_ERROR;
  }
  // Reached only on full success, so a failed open leaves the port closed and the caller's handle
  // unwritten.
  open_ = native;
  *handle = reinterpret_cast<FT_HANDLE>(native);
  lastError_.clear();
  return FT_OK;
}

FT_STATUS VendorD2xxPort::FT_ResetDevice(FT_HANDLE handle) {
  d2xx::Handle native = Native(handle, "FT_ResetDevice");
  // A stale or foreign handle stops here and does not reach the library; Native has already
  // recorded the reason.
  if (native == nullptr) return FT_INVALID_HANDLE;
  return Note("FT_ResetDevice", library_->ResetDevice(native));
}

FT_STATUS VendorD2xxPort::FT_Purge(FT_HANDLE handle, std::uint32_t mask) {
  d2xx::Handle native = Native(handle, "FT_Purge");
  if (native == nullptr) return FT_INVALID_HANDLE;
  return Note("FT_Purge", library_->Purge(native, mask));
}

FT_STATUS VendorD2xxPort::FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) {
  d2xx::Handle native = Native(handle, "FT_SetLatencyTimer");
  if (native == nullptr) return FT_INVALID_HANDLE;
  return Note("FT_SetLatencyTimer", library_->SetLatencyTimer(native, ms));
}

FT_STATUS VendorD2xxPort::FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t* ms) {
  if (ms == nullptr) return FT_INVALID_PARAMETER;
  d2xx::Handle native = Native(handle, "FT_GetLatencyTimer");
  if (native == nullptr) return FT_INVALID_HANDLE;
  d2xx::UCHAR value = 0;
  const FT_STATUS status = library_->GetLatencyTimer(native, &value);
  // On failure the caller's value stays as it was.
  if (status == FT_OK) *ms = value;
  return Note("FT_GetLatencyTimer", status);
}

FT_STATUS VendorD2xxPort::FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) {
  d2xx::Handle native = Native(handle, "FT_SetTimeouts");
  if (native == nullptr) return FT_INVALID_HANDLE;
  return Note("FT_SetTimeouts", library_->SetTimeouts(native, readMs, writeMs));
}

FT_STATUS VendorD2xxPort::FT_SetChars(FT_HANDLE handle, std::uint8_t eventChar, std::uint8_t eventEnable,
                                      std::uint8_t errorChar, std::uint8_t errorEnable) {
  d2xx::Handle native = Native(handle, "FT_SetChars");
  if (native == nullptr) return FT_INVALID_HANDLE;
  return Note("FT_SetChars", library_->SetChars(native, eventChar, eventEnable, errorChar, errorEnable));
}

FT_STATUS VendorD2xxPort::FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) {
  // A null buffer is accepted only with length 0. The count is zeroed before the handle is
  // checked, so a call refused for its handle reports 0 bytes.
  if (written == nullptr || (buffer == nullptr && length > 0)) return FT_INVALID_PARAMETER;
  *written = 0;
  d2xx::Handle native = Native(handle, "FT_Write");
  if (native == nullptr) return FT_INVALID_HANDLE;
  // The reported count is capped at the request: 70 for a length of 64 becomes 64. It is passed on
  // even with a failing status, so a partial write stays visible.
  d2xx::DWORD count = 0;
  // D2XX declares the buffer non-const; it only reads from it.
  const FT_STATUS status = library_->Write(native, const_cast<void*>(buffer), length, &count);
  *written = count <= length ? count : length;
  return Note("FT_Write", status);
}

FT_STATUS VendorD2xxPort::FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* read) {
  if (read == nullptr || (buffer == nullptr && length > 0)) return FT_INVALID_PARAMETER;
  *read = 0;
  d2xx::Handle native = Native(handle, "FT_Read");
  if (native == nullptr) return FT_INVALID_HANDLE;
  d2xx::DWORD count = 0;
  // The cap below matters to callers that walk the buffer by this count: it cannot lead them past
  // the length they asked for.
  const FT_STATUS status = library_->Read(native, buffer, length, &count);
  *read = count <= length ? count : length;
  return Note("FT_Read", status);
}

FT_STATUS VendorD2xxPort::FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                                       std::uint32_t* eventStatus) {
  if (rxQueue == nullptr || txQueue == nullptr || eventStatus == nullptr) return FT_INVALID_PARAMETER;
  d2xx::Handle native = Native(handle, "FT_GetStatus");
  if (native == nullptr) return FT_INVALID_HANDLE;
  d2xx::DWORD rx = 0;
  d2xx::DWORD tx = 0;
  d2xx::DWORD event = 0;
  // Unlike the latency timer, the three results are stored whatever the status; values the library
  // did not fill in are 0.
  const FT_STATUS status = library_->GetStatus(native, &rx, &tx, &event);
  *rxQueue = rx;
  *txQueue = tx;
  *eventStatus = event;
  return Note("FT_GetStatus", status);
}

FT_STATUS VendorD2xxPort::FT_Close(FT_HANDLE handle) {
  d2xx::Handle native = Native(handle, "FT_Close");
  if (native == nullptr) return FT_INVALID_HANDLE;
  // Cleared before the close and whatever its status: after a failed close the port still counts
  // as closed, the destructor does not try again, and a second FT_Close gets FT_INVALID_HANDLE.
  open_ = nullptr;
  return Note("FT_Close", library_->Close(native));
}

}  // namespace vestrel
