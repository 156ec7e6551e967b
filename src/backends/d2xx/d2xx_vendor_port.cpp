#include "backends/d2xx/d2xx_vendor_port.h"

#include <array>
#include <string>

namespace vestrel {

VendorD2xxPort::VendorD2xxPort(std::shared_ptr<d2xx::Library> library, std::string serial)
    : library_(std::move(library)), serial_(std::move(serial)) {}

VendorD2xxPort::~VendorD2xxPort() {
  if (open_ != nullptr) library_->Close(open_);
}

FT_STATUS VendorD2xxPort::Note(const char* what, FT_STATUS status) {
  if (status != FT_OK) {
    lastError_ =
        std::string(what) + ": " + FtStatusName(status) + " (" + std::to_string(status) + ") from " + library_->Path;
  }
  return status;
}

d2xx::Handle VendorD2xxPort::Native(FT_HANDLE handle, const char* what) {
  if (open_ != nullptr && handle == reinterpret_cast<FT_HANDLE>(open_)) return open_;
  lastError_ = std::string(what) + ": the chip is not open";
  return nullptr;
}

FT_STATUS VendorD2xxPort::FindBySerialAndDescription(const std::string& description) {
  if (library_->CreateDeviceInfoList == nullptr || library_->GetDeviceInfoDetail == nullptr) {
    lastError_ = "FT_OpenEx: " + library_->Path +
                 " cannot list chips (no FT_CreateDeviceInfoList), so the description of the chip with serial "
                 "number \"" +
                 serial_ + "\" cannot be checked";
    return FT_DEVICE_NOT_FOUND;
  }
  d2xx::DWORD count = 0;
  const FT_STATUS status = library_->CreateDeviceInfoList(&count);
  if (status != FT_OK) return Note("FT_CreateDeviceInfoList", status);
  bool serialSeen = false;
  for (d2xx::DWORD index = 0; index < count; ++index) {
    d2xx::DWORD flags = 0, type = 0, id = 0, location = 0;
    std::array<char, d2xx::SerialRoom + 1> serial{};
    std::array<char, d2xx::DescriptionRoom + 1> text{};
    d2xx::Handle unused = nullptr;
    if (library_->GetDeviceInfoDetail(index, &flags, &type, &id, &location, serial.data(), text.data(), &unused) !=
        FT_OK)
      continue;
    if (d2xx::BoundedString(serial.data(), d2xx::SerialRoom) != serial_) continue;
    serialSeen = true;
    if (d2xx::BoundedString(text.data(), d2xx::DescriptionRoom) == description) return FT_OK;
  }
  lastError_ = "FT_OpenEx: no chip described as \"" + description + "\" with serial number \"" + serial_ + "\"" +
               (serialSeen ? " (a chip with that serial number has another description)" : "");
  return FT_DEVICE_NOT_FOUND;
}

FT_STATUS VendorD2xxPort::FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) {
  if (arg == nullptr || handle == nullptr) return FT_INVALID_PARAMETER;
  if (open_ != nullptr) {
    lastError_ = "FT_OpenEx: this port already has a chip open";
    return FT_DEVICE_NOT_OPENED;
  }
  std::string key = arg;
  if (flags == FT_OPEN_BY_DESCRIPTION && !serial_.empty()) {
    // D2XX opens by one key at a time: find the chip that has both, then
    // open it by its serial number.
    const FT_STATUS listed = FindBySerialAndDescription(key);
    if (listed != FT_OK) return listed;
    key = serial_;
    flags = FT_OPEN_BY_SERIAL_NUMBER;
  }
  d2xx::Handle native = nullptr;
  const FT_STATUS status = library_->OpenEx(key.data(), flags, &native);
  if (status != FT_OK) return Note("FT_OpenEx", status);
  if (native == nullptr) {
    lastError_ = "FT_OpenEx: the library reported success without a handle";
    return FT_OTHER_ERROR;
  }
  open_ = native;
  *handle = reinterpret_cast<FT_HANDLE>(native);
  lastError_.clear();
  return FT_OK;
}

FT_STATUS VendorD2xxPort::FT_ResetDevice(FT_HANDLE handle) {
  d2xx::Handle native = Native(handle, "FT_ResetDevice");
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
  if (status == FT_OK) *ms = value;
  return Note("FT_GetLatencyTimer", status);
}

FT_STATUS VendorD2xxPort::FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) {
  d2xx::Handle native = Native(handle, "FT_SetTimeouts");
  if (native == nullptr) return FT_INVALID_HANDLE;
  return Note("FT_SetTimeouts", library_->SetTimeouts(native, readMs, writeMs));
}

FT_STATUS VendorD2xxPort::FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) {
  if (written == nullptr || (buffer == nullptr && length > 0)) return FT_INVALID_PARAMETER;
  *written = 0;
  d2xx::Handle native = Native(handle, "FT_Write");
  if (native == nullptr) return FT_INVALID_HANDLE;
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
  const FT_STATUS status = library_->GetStatus(native, &rx, &tx, &event);
  *rxQueue = rx;
  *txQueue = tx;
  *eventStatus = event;
  return Note("FT_GetStatus", status);
}

FT_STATUS VendorD2xxPort::FT_Close(FT_HANDLE handle) {
  d2xx::Handle native = Native(handle, "FT_Close");
  if (native == nullptr) return FT_INVALID_HANDLE;
  open_ = nullptr;
  return Note("FT_Close", library_->Close(native));
}

}  // namespace vestrel
