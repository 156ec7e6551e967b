/*
 * Does the file work on Windows, widening UTF-8 names to UTF-16 before they reach a system call.
 * Errors come from two places: C runtime calls leave theirs in errno, read by CFailure, while
 * Win32 calls leave theirs in GetLastError, which WindowsFailure turns into text. Each failure has
 * to be picked up from the side that raised it.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "files/file_system.h"

namespace vestrel::files {

std::string WindowsErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result;
  if (length > 0 && text != nullptr) {
    // The first call only measures. With the length given explicitly, the terminating zero is
    // neither counted nor written.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      result.resize(static_cast<std::size_t>(bytes));
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), bytes, nullptr, nullptr);
    }
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, and LocalFree is its
  // matching release.
  if (text != nullptr) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) result.pop_back();
  if (result.empty()) result = "Windows error";
  return result + " (Windows error " + std::to_string(code) + ")";
}

std::string EnvironmentValue(const char* name) {
  const std::wstring wideName = PathFromUtf8(name).wstring();
  std::wstring value(64, L'\0');
  for (;;) {
    // On success the returned length leaves out the terminating zero, so it is below the buffer
    // size; otherwise it is the size needed. A value of 100 characters gives 101 first, the buffer
    // grows to 101, and the second call gives 100. The loop also covers a value that grows between
    // two calls.
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};  // unset, or set to nothing
    if (length < value.size()) {
      value.resize(length);
      return Utf8FromPath(std::filesystem::path(value));
    }
    value.resize(length);  // the room needed, the terminating zero included
  }
}

namespace {

Failure WindowsFailure(DWORD code) {
  return Failure{WindowsErrorText(code)};
}

Failure CFailure() {
  return Failure{std::strerror(errno)};
}

std::wstring Wide(const std::string& utf8) {
  return PathFromUtf8(utf8).wstring();
}

}  // namespace

Result<File> OpenForReading(const std::string& utf8Path) {
  File file(_wfopen(Wide(utf8Path).c_str(), L"rb"));
  if (!file) return CFailure();
  return file;
}

Result<File> OpenForAppending(const std::string& utf8Path) {
  File file(_wfopen(Wide(utf8Path).c_str(), L"ab"));
  if (!file) return CFailure();
  return file;
}

Result<File> CreateNewFile(const std::string& utf8Path) {
  // CREATE_NEW fails when anything of that name exists, a link included.
  HANDLE handle =
      CreateFileW(Wide(utf8Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return WindowsFailure(GetLastError());
  // On success the descriptor owns the handle, and after _fdopen the stream owns the descriptor.
  // Each failure path therefore closes just the outermost owner: CloseHandle here, _close below,
  // which closes the handle too.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor == -1) {
    Failure failure = CFailure();
    CloseHandle(handle);
    return failure;
  }
  File file(_fdopen(descriptor, "wb"));
  if (!file) {
    // Taken before _close, which may change errno.
    Failure failure = CFailure();
    _close(descriptor);
    return failure;
  }
  return file;
}

Status FlushToStorage(std::FILE* file) {
  if (std::fflush(file) != 0) return CFailure();
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle)) return WindowsFailure(GetLastError());
  return {};
}

Status MoveIntoPlace(const std::string& utf8Source, const std::string& utf8Target) {
  // Windows' own replace-on-rename; WRITE_THROUGH returns only once the
  // new name is on the storage.
  if (!MoveFileExW(Wide(utf8Source).c_str(), Wide(utf8Target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return WindowsFailure(GetLastError());
  return {};
}

}  // namespace vestrel::files
