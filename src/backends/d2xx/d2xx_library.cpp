#include "backends/d2xx/d2xx_library.h"

#include <cstring>

namespace vestrel::d2xx {

namespace {
// Object and function pointers are converted by copying their bits, which
// every platform that has dlsym / GetProcAddress supports.
template <typename Fn>
bool Resolve(const DynamicLibrary& module, const char* name, Fn& target, std::string* error) {
  void* address = module.Symbol(name, error);
  if (address == nullptr) return false;
  static_assert(sizeof(Fn) == sizeof(void*));
  std::memcpy(&target, &address, sizeof target);
  return true;
}
}  // namespace

const char* DefaultLibraryName() {
#if defined(_WIN32)
  return "ftd2xx.dll";
#elif defined(__APPLE__)
  return "libftd2xx.dylib";
#else
  return "libftd2xx.so";
#endif
}

std::shared_ptr<Library> Library::Load(const std::string& path, std::string* error) {
  std::string reason;
  auto module = DynamicLibrary::Open(path, &reason);
  if (module == nullptr) {
    if (error != nullptr) *error = "the D2XX library " + path + " is not loadable: " + reason;
    return nullptr;
  }
  auto library = std::make_shared<Library>();
  const bool complete = Resolve(*module, "FT_OpenEx", library->OpenEx, &reason) &&
                        Resolve(*module, "FT_ResetDevice", library->ResetDevice, &reason) &&
                        Resolve(*module, "FT_Purge", library->Purge, &reason) &&
                        Resolve(*module, "FT_SetLatencyTimer", library->SetLatencyTimer, &reason) &&
                        Resolve(*module, "FT_GetLatencyTimer", library->GetLatencyTimer, &reason) &&
                        Resolve(*module, "FT_SetTimeouts", library->SetTimeouts, &reason) &&
                        Resolve(*module, "FT_Write", library->Write, &reason) &&
                        Resolve(*module, "FT_Read", library->Read, &reason) &&
                        Resolve(*module, "FT_GetStatus", library->GetStatus, &reason) &&
                        Resolve(*module, "FT_Close", library->Close, &reason);
  if (!complete) {
    if (error != nullptr) *error = "the D2XX library " + path + " is unusable: " + reason;
    return nullptr;
  }
  std::string ignored;
  if (!Resolve(*module, "FT_CreateDeviceInfoList", library->CreateDeviceInfoList, &ignored) ||
      !Resolve(*module, "FT_GetDeviceInfoDetail", library->GetDeviceInfoDetail, &ignored)) {
    library->CreateDeviceInfoList = nullptr;
    library->GetDeviceInfoDetail = nullptr;
  }
  library->Path = path;
  library->File = module->FilePath();
  library->module = std::move(module);
  return library;
}

}  // namespace vestrel::d2xx
