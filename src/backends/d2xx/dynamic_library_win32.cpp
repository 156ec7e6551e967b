#include <windows.h>

#include <string>

#include "backends/d2xx/dynamic_library.h"
#include "files/file_system.h"

namespace vestrel::d2xx {

namespace {

// A bare file name is looked for in the program's own folder and the
// system's folders only, never in the current folder or along PATH: a DLL
// of that name planted beside a file the user opened is never loaded. A path
// names its file; what that file needs is looked for next to it as well.
HMODULE LoadSafely(const std::wstring& name) {
  if (name.find_first_of(L"\\/:") == std::wstring::npos)
    return LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  const DWORD room = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (room == 0) return nullptr;
  std::wstring full(room, L'\0');
  const DWORD length = GetFullPathNameW(name.c_str(), room, full.data(), nullptr);
  if (length == 0 || length >= room) return nullptr;
  full.resize(length);
  return LoadLibraryExW(full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
}

}  // namespace

Result<std::unique_ptr<DynamicLibrary>> DynamicLibrary::Open(const std::string& path) {
  // The path is UTF-8, as every file name in the program.
  const std::wstring wide = files::PathFromUtf8(path).wstring();
  HMODULE native = wide.empty() ? nullptr : LoadSafely(wide);
  if (native == nullptr) return Failure{path + ": " + files::WindowsErrorText(GetLastError())};
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(reinterpret_cast<void*>(native)));
}

bool DynamicLibrary::BindsOwnSymbolsFirst() {
  return true;
}

DynamicLibrary::~DynamicLibrary() {
  FreeLibrary(reinterpret_cast<HMODULE>(native_));
}

std::string DynamicLibrary::FilePath() const {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(reinterpret_cast<HMODULE>(native_), name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return files::Utf8FromPath(std::filesystem::path(name));
    }
    name.resize(name.size() * 2);  // cut short: try again with more room
  }
}

Result<void*> DynamicLibrary::Symbol(const char* name) const {
  FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(native_), name);
  if (address == nullptr) return Failure{std::string(name) + ": " + files::WindowsErrorText(GetLastError())};
  return reinterpret_cast<void*>(address);
}

}  // namespace vestrel::d2xx
