#include <windows.h>

#include <string>

#include "backends/d2xx/dynamic_library.h"

namespace vestrel::d2xx {

namespace {
std::string LastWindowsError() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length > 0 && text != nullptr ? std::string(text, length) : std::string("error");
  if (text != nullptr) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result + " (Windows error " + std::to_string(code) + ")";
}
}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error) {
  // The path is UTF-8, as every file name in the program.
  std::wstring wide;
  const int count = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (count > 0) {
    wide.resize(static_cast<std::size_t>(count));
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), count);
  }
  HMODULE native = wide.empty() ? nullptr : LoadLibraryW(wide.c_str());
  if (native == nullptr) {
    if (error != nullptr) *error = path + ": " + LastWindowsError();
    return nullptr;
  }
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(reinterpret_cast<void*>(native)));
}

bool DynamicLibrary::BindsOwnSymbolsFirst() {
  return true;
}

DynamicLibrary::~DynamicLibrary() {
  FreeLibrary(reinterpret_cast<HMODULE>(native_));
}

void* DynamicLibrary::Symbol(const char* name, std::string* error) const {
  FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(native_), name);
  if (address == nullptr && error != nullptr) *error = std::string(name) + ": " + LastWindowsError();
  return reinterpret_cast<void*>(address);
}

}  // namespace vestrel::d2xx
