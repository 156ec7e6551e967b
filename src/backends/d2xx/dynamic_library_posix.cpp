#include <dlfcn.h>

#include "backends/d2xx/dynamic_library.h"

namespace vestrel::d2xx {

namespace {
std::string LastDlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown dynamic loader error";
}
}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error) {
  dlerror();
  void* native = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (native == nullptr) {
    if (error != nullptr) *error = LastDlError();
    return nullptr;
  }
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(native));
}

DynamicLibrary::~DynamicLibrary() {
  dlclose(native_);
}

void* DynamicLibrary::Symbol(const char* name, std::string* error) const {
  dlerror();
  void* address = dlsym(native_, name);
  if (address == nullptr && error != nullptr) *error = LastDlError();
  return address;
}

}  // namespace vestrel::d2xx
