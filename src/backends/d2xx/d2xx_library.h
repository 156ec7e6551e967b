#pragma once
// FTDI's D2XX library, loaded at run time, with the functions the port uses.

#include <memory>
#include <string>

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

struct Library {
  OpenExFn OpenEx = nullptr;
  ResetDeviceFn ResetDevice = nullptr;
  PurgeFn Purge = nullptr;
  SetLatencyTimerFn SetLatencyTimer = nullptr;
  GetLatencyTimerFn GetLatencyTimer = nullptr;
  SetTimeoutsFn SetTimeouts = nullptr;
  WriteFn Write = nullptr;
  ReadFn Read = nullptr;
  GetStatusFn GetStatus = nullptr;
  CloseFn Close = nullptr;
  // Optional: nullptr when the library does not export them.
  CreateDeviceInfoListFn CreateDeviceInfoList = nullptr;
  GetDeviceInfoDetailFn GetDeviceInfoDetail = nullptr;

  std::string Path;  // as asked for: a path or a bare name
  std::string File;  // the file the system loaded (empty when it cannot tell)
  std::unique_ptr<DynamicLibrary> Module;

  // The library (never nullptr), or, when it cannot be loaded or lacks one
  // of the ten functions, which and why (the loader's own text).
  static Result<std::shared_ptr<Library>> Load(const std::string& path);
};

}  // namespace vestrel::d2xx
