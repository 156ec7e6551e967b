#pragma once
// FTDI's D2XX library, loaded at run time, with the functions the port uses.

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "backends/d2xx/d2xx_api.h"
#include "backends/d2xx/dynamic_library.h"
#include "result/result.h"

namespace vestrel::d2xx {

// A string the library filled into `room` bytes, not necessarily terminated.
inline std::string BoundedString(const char* text, std::size_t room) {
  std::size_t length = 0;
  while (length < room && text[length] != '\0') ++length;
  return std::string(text, length);
}

// The library's usual file name on this platform.
const char* DefaultLibraryName();

// One chip as the library lists it.
struct ListedChip {
  std::string Description;
  std::string Serial;
  DWORD Flags = 0;     // FT_FLAGS_OPENED (1): open, here or elsewhere
  DWORD Location = 0;  // the library's location id
};

inline constexpr DWORD OpenedFlag = 1;

// The location id as the library gives it, in hexadecimal ("0x142").
std::string LocationText(DWORD location);

class Library {
 public:
  std::string Path;  // as asked for: a path or a bare name
  std::string File;  // the file the system loaded (empty when it cannot tell)

  // The library keeps one chip list for the whole process, which listing
  // rebuilds and which opening, closing and every open chip's own work read:
  // FTDI's library loses an open chip's incoming bytes, or writes into
  // memory another thread freed, when a listing runs beside them. So one
  // lock orders every call: listing, opening and closing each hold it
  // alone; the calls on an open chip (the nine below) hold it shared, so
  // that several chips work at once. A listing or an open therefore waits
  // for the calls in progress on open chips (a read, up to its time-out).
  ULONG ResetDevice(Handle handle);
  ULONG Purge(Handle handle, ULONG mask);
  ULONG SetLatencyTimer(Handle handle, UCHAR ms);
  ULONG GetLatencyTimer(Handle handle, UCHAR* ms);
  ULONG SetTimeouts(Handle handle, ULONG readMs, ULONG writeMs);
  ULONG SetChars(Handle handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar, UCHAR errorEnable);
  ULONG Write(Handle handle, void* buffer, DWORD length, DWORD* written);
  ULONG Read(Handle handle, void* buffer, DWORD length, DWORD* read);
  ULONG GetStatus(Handle handle, DWORD* rxQueue, DWORD* txQueue, DWORD* eventStatus);

  // Every chip the library lists, or why it cannot list them. A library
  // whose listing failed once is not asked again, and opens nothing from
  // then on: FTDI's library does not survive an open after its start-up
  // failed (no usbfs on the machine, say).
  [[nodiscard]] Result<std::vector<ListedChip>> List();
  // FT_OpenEx with `key` a serial number (FT_OPEN_BY_SERIAL_NUMBER) or a
  // location id (FT_OPEN_BY_LOCATION); FT_DEVICE_NOT_FOUND without calling
  // the library once a listing failed (Broken() says why).
  [[nodiscard]] ULONG OpenEx(void* key, DWORD flags, Handle* handle);
  ULONG Close(Handle handle);
  // Why the library cannot work (its listing failed); empty while it can.
  [[nodiscard]] std::string Broken();
  // Whether the library lists chips at all (it exports the listing).
  [[nodiscard]] bool CanList() const { return createDeviceInfoList_ != nullptr && getDeviceInfoDetail_ != nullptr; }

  // The library (never nullptr), or, when it cannot be loaded or lacks one
  // of the eleven functions, which and why (the loader's own text).
  static Result<std::shared_ptr<Library>> Load(const std::string& path);

 private:
  OpenExFn openEx_ = nullptr;
  ResetDeviceFn resetDevice_ = nullptr;
  PurgeFn purge_ = nullptr;
  SetLatencyTimerFn setLatencyTimer_ = nullptr;
  GetLatencyTimerFn getLatencyTimer_ = nullptr;
  SetTimeoutsFn setTimeouts_ = nullptr;
  SetCharsFn setChars_ = nullptr;
  WriteFn write_ = nullptr;
  ReadFn read_ = nullptr;
  GetStatusFn getStatus_ = nullptr;
  CloseFn close_ = nullptr;
  // Optional: nullptr when the library does not export them.
  CreateDeviceInfoListFn createDeviceInfoList_ = nullptr;
  GetDeviceInfoDetailFn getDeviceInfoDetail_ = nullptr;
  std::unique_ptr<DynamicLibrary> module_;

  std::shared_mutex shared_;
  std::string broken_;  // why the library cannot work (its listing failed); under shared_
};

}  // namespace vestrel::d2xx
