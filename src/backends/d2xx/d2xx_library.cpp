#include "backends/d2xx/d2xx_library.h"

#include <cstring>

namespace vestrel::d2xx {

namespace {
// Object and function pointers are converted by copying their bits, which
// every platform that has dlsym / GetProcAddress supports.
template <typename Fn>
vestrel::Status Resolve(const DynamicLibrary& module, const char* name, Fn& target) {
  const Result<void*> address = module.Symbol(name);
  if (!address) return address.Error();
  static_assert(sizeof(Fn) == sizeof(void*));
  std::memcpy(&target, &address.Value(), sizeof target);
  return {};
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

Result<std::shared_ptr<Library>> Library::Load(const std::string& path) {
  Result<std::unique_ptr<DynamicLibrary>> opened = DynamicLibrary::Open(path);
  if (!opened) return Failure{"the D2XX library " + path + " is not loadable: " + opened.Reason()};
  std::unique_ptr<DynamicLibrary> module = std::move(opened).Value();
  auto library = std::make_shared<Library>();
  // The first function missing stops the search and is the one named.
  vestrel::Status complete;
  const auto need = [&](const char* name, auto& target) {
    if (complete) complete = Resolve(*module, name, target);
  };
  need("FT_OpenEx", library->OpenEx);
  need("FT_ResetDevice", library->ResetDevice);
  need("FT_Purge", library->Purge);
  need("FT_SetLatencyTimer", library->SetLatencyTimer);
  need("FT_GetLatencyTimer", library->GetLatencyTimer);
  need("FT_SetTimeouts", library->SetTimeouts);
  need("FT_Write", library->Write);
  need("FT_Read", library->Read);
  need("FT_GetStatus", library->GetStatus);
  need("FT_Close", library->Close);
  if (!complete) return Failure{"the D2XX library " + path + " is unusable: " + complete.Reason()};
  if (!Resolve(*module, "FT_CreateDeviceInfoList", library->CreateDeviceInfoList) ||
      !Resolve(*module, "FT_GetDeviceInfoDetail", library->GetDeviceInfoDetail)) {
    library->CreateDeviceInfoList = nullptr;
    library->GetDeviceInfoDetail = nullptr;
  }
  library->Path = path;
  library->File = module->FilePath();
  library->Module = std::move(module);
  return library;
}

}  // namespace vestrel::d2xx
