#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "cli/platform.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace vestrel::cli {

ConsoleSession::ConsoleSession() {
  // Lines end in "\n" on every platform: scripts and JSON readers see the
  // same bytes as on Linux (text mode would write "\r\n").
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // An image read from standard input ("-") arrives byte for byte.
  _setmode(_fileno(stdin), _O_BINARY);

  // The texts are UTF-8; a pipe or a file gets those bytes unchanged, a
  // console shows them right only with its output code page at UTF-8.
  savedOutputCodePage_ = GetConsoleOutputCP();
  if (savedOutputCodePage_ != 0) SetConsoleOutputCP(CP_UTF8);

  // GetConsoleMode succeeds on a console only (not on a pipe, a file or
  // NUL). The progress line redraws itself with escape sequences, which a
  // console understands once asked to.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (err != INVALID_HANDLE_VALUE && err != nullptr && GetConsoleMode(err, &mode)) {
    savedErrorMode_ = mode;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
      progress_ = true;
    } else if (SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      restoreErrorMode_ = true;
      progress_ = true;
    }
  }
}

ConsoleSession::~ConsoleSession() {
  if (restoreErrorMode_) SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), static_cast<DWORD>(savedErrorMode_));
  if (savedOutputCodePage_ != 0) SetConsoleOutputCP(static_cast<UINT>(savedOutputCodePage_));
}

bool StandardOutputIsTerminal() {
  // GetConsoleMode succeeds on a console only; _isatty would also call NUL one.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &mode);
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
