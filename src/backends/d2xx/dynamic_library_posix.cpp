#include <dlfcn.h>
#if defined(__GLIBC__)
#include <link.h>
#endif

#include "backends/d2xx/dynamic_library.h"

namespace vestrel::d2xx {

namespace {

// The vendor's library carries a libusb of its own and exports its
// functions; loaded plainly, its calls would bind to the libusb this program
// already holds (another version, other structures). RTLD_DEEPBIND makes it
// bind to its own symbols and its own dependencies first. Those dependencies
// include the C library, so an LD_PRELOAD interposer (umockdev, say) reaches
// the library only when the library names it among its dependencies. The
// sanitizers' run-times refuse RTLD_DEEPBIND; their builds load plainly.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VESTREL_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESTREL_SANITIZED_BUILD 1
#endif

#if defined(RTLD_DEEPBIND) && !defined(VESTREL_SANITIZED_BUILD)
constexpr bool DeepBind = true;
constexpr int OpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#else
constexpr bool DeepBind = false;
constexpr int OpenFlags = RTLD_NOW | RTLD_LOCAL;
#endif

std::string LastDlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown dynamic loader error";
}
}  // namespace

Result<std::unique_ptr<DynamicLibrary>> DynamicLibrary::Open(const std::string& path) {
  dlerror();
  void* native = dlopen(path.c_str(), OpenFlags);
  if (native == nullptr) return Failure{LastDlError()};
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(native));
}

bool DynamicLibrary::BindsOwnSymbolsFirst() {
  return DeepBind;
}

DynamicLibrary::~DynamicLibrary() {
  dlclose(native_);
}

std::string DynamicLibrary::FilePath() const {
#if defined(__GLIBC__)
  const link_map* map = nullptr;
  if (dlinfo(native_, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) return map->l_name;
#endif
  return {};
}

Result<void*> DynamicLibrary::Symbol(const char* name) const {
  dlerror();
  void* address = dlsym(native_, name);
  if (address == nullptr) return Failure{LastDlError()};
  return address;
}

}  // namespace vestrel::d2xx
