// vestrel-cli on a Windows console of its own (wine gives one through
// AllocConsole): the Russian texts as the console shows them, the progress
// line, and Ctrl+C and Ctrl+Break sent through the console.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cli/cli_run.h"
#include "files/file_system.h"

namespace vestrel::clitest {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), bytes, nullptr, nullptr);
  return result;
}

HANDLE Inheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The console's screen buffer, opened for reading and writing.
HANDLE ScreenBuffer() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

// Ctrl+C and Ctrl+Break sent to the whole console reach this test program
// too: taken here.
BOOL WINAPI Swallow(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class CliConsole : public CliFixture {
 protected:
  static void SetUpTestSuite() {
    // A console of our own, whatever the test runner gave.
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    SetConsoleCtrlHandler(&Swallow, TRUE);
  }
  static void TearDownTestSuite() { SetConsoleCtrlHandler(&Swallow, FALSE); }

  // Starts vestrel-cli ARGS on this console. Standard error goes to the file
  // .stderr; standard output to the console, or to .stdout when `toFile`.
  PROCESS_INFORMATION Start(const std::string& args, bool toFile) {
    const fs::path program = fs::absolute(files::PathFromUtf8(VESTREL_CLI_PATH));
    HANDLE screen = ScreenBuffer();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = toFile ? Inheritable(dir.Path() / ".stdout", GENERIC_WRITE, CREATE_ALWAYS) : screen;
    startup.hStdError = Inheritable(dir.Path() / ".stderr", GENERIC_WRITE, CREATE_ALWAYS);
    std::wstring commandLine = L"\"" + program.wstring() + L"\" " + files::PathFromUtf8(args).wstring();
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        dir.Path().c_str(), &startup, &process);
    EXPECT_TRUE(started) << GetLastError();
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdError);
    if (toFile) CloseHandle(startup.hStdOutput);
    CloseHandle(screen);
    return process;
  }

  static int Wait(const PROCESS_INFORMATION& process) {
    WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
  }

  std::string Err() const { return Slurp(dir.Path() / ".stderr"); }
  std::string Out() const { return Slurp(dir.Path() / ".stdout"); }
};

// Russian texts written to a console come out as written, whatever the C
// run-time would make of UTF-8 bytes arriving in pieces.
TEST_F(CliConsole, RussianTextsComeOutWholeOnTheConsole) {
  HANDLE screen = ScreenBuffer();
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info)) << GetLastError();
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  FillConsoleOutputCharacterW(screen, L' ', cells, COORD{0, 0}, &done);
  SetConsoleCursorPosition(screen, COORD{0, 0});

  EXPECT_EQ(Wait(Start("--simulate info", false)), 0) << Err();

  std::wstring shown(cells, L' ');
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown.data(), cells, COORD{0, 0}, &read));
  shown.resize(read);
  CloseHandle(screen);
  const std::string text = Utf8(shown);
  EXPECT_NE(text.find("Устройство USB TBP-572 ver 1.1 подключено"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("loader version 1.1 (11), block loader"), std::string::npos) << text.substr(0, 400);
}

// Ctrl+C and Ctrl+Break, pressed on the console, stop an upload after the
// exchange in flight, as SIGINT and SIGTERM do on Linux: disconnect, the
// state saved, the device's state said, exit code 130 or 143.
class CliConsoleStop : public CliConsole, public ::testing::WithParamInterface<DWORD> {};

TEST_P(CliConsoleStop, StopsTheRunAndSaysWhatTheDeviceHolds) {
  const DWORD event = GetParam();
  ASSERT_EQ(RunCli(dir, "--simulate --sim-state state.bin upload block.p572").Code, 0);
  const PROCESS_INFORMATION process = Start("--simulate --sim-state state.bin --pace --trace upload block.p572", true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Err().find("> 80 2E 00 20") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // To every process on the console, as a key pressed there.
  if (!GenerateConsoleCtrlEvent(event, 0)) {
    const DWORD error = GetLastError();
    TerminateProcess(process.hProcess, 1);
    (void)Wait(process);
    if (event == CTRL_BREAK_EVENT && UnderWine())
      GTEST_SKIP() << "wine does not deliver Ctrl+Break through the console (error " << error << ")";
    FAIL() << "GenerateConsoleCtrlEvent: error " << error;
  }
  EXPECT_EQ(Wait(process), event == CTRL_C_EVENT ? 130 : 143) << Out() << Err();
  const std::string out = Out();
  const std::string err = Err();
  EXPECT_NE(out.find("interrupted at erase, address 0x"), std::string::npos) << out;
  EXPECT_NE(out.find("program memory partly erased: upload again"), std::string::npos) << out;
  const std::size_t disconnect = err.rfind("> 80 22");
  ASSERT_NE(disconnect, std::string::npos) << err;
  EXPECT_EQ(err.find("] > 80", disconnect + 1), std::string::npos);
  // The saved state holds the half-erased memory.
  EXPECT_EQ(RunCli(dir, "--simulate --sim-state state.bin verify block.p572").Code, 4);
}

INSTANTIATE_TEST_SUITE_P(Keys, CliConsoleStop, ::testing::Values(CTRL_C_EVENT, CTRL_BREAK_EVENT),
                         [](const auto& paramInfo) {
                           return std::string(paramInfo.param == CTRL_C_EVENT ? "CtrlC" : "CtrlBreak");
                         });

}  // namespace
}  // namespace vestrel::clitest
