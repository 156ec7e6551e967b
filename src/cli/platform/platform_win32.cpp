#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "cli/platform/platform.h"
#include "cli/platform/reserved_names.h"

namespace vestrel::cli {

namespace {

// GetConsoleMode succeeds on a console only (not on a pipe, a file or NUL,
// which _isatty would also call a terminal).
bool IsConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

bool IsConsole(DWORD which) {
  return IsConsoleHandle(GetStdHandle(which));
}

}  // namespace

ConsoleSession::ConsoleSession() {
  // Lines end in "\n" on every platform: scripts and JSON readers see the
  // same bytes as on Linux (text mode would write "\r\n").
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // An image read from standard input ("-") arrives byte for byte.
  _setmode(_fileno(stdin), _O_BINARY);

  // Our own texts reach a console through WriteConsoleW (WriteText); the
  // output code page at UTF-8 serves what others print (CLI11's help).
  savedOutputCodePage_ = GetConsoleOutputCP();
  if (savedOutputCodePage_ != 0) SetConsoleOutputCP(CP_UTF8);

  // The progress line redraws itself with carriage returns and blanks, as
  // on Linux: any console shows it.
  progress_ = IsConsole(STD_ERROR_HANDLE);
}

ConsoleSession::~ConsoleSession() {
  if (savedOutputCodePage_ != 0) SetConsoleOutputCP(static_cast<UINT>(savedOutputCodePage_));
}

std::size_t ConsoleSession::StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) && info.srWindow.Right > info.srWindow.Left)
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
  return 80;
}

bool StandardOutputIsTerminal() {
  return IsConsole(STD_OUTPUT_HANDLE);
}

bool StandardInputIsTerminal() {
  return IsConsole(STD_INPUT_HANDLE);
}

bool NameIsADevice(const std::string& utf8Path) {
  return IsWindowsDeviceName(utf8Path);
}

bool WriteText(std::FILE* stream, const std::string& utf8) {
  std::fflush(stream);
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (!utf8.empty() && IsConsoleHandle(handle)) {
    const int length = static_cast<int>(utf8.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (wide > 0) {
      std::wstring text(static_cast<std::size_t>(wide), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, text.data(), wide);
      // A console takes a bounded amount per call: pieces until all is out.
      std::size_t done = 0;
      while (done < text.size()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
        DWORD written = 0;
        // A console that stops taking text takes no bytes either.
        if (!WriteConsoleW(handle, text.data() + done, piece, &written, nullptr) || written == 0) return false;
        done += written;
      }
      return true;
    }
  }
  const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
  return std::fflush(stream) == 0 && written;
}

namespace {
std::string Utf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
  result.pop_back();  // the terminating zero
  return result;
}
}  // namespace

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &length)) return {};
  return Utf8(name);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) result.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return result;
}

}  // namespace vestrel::cli
