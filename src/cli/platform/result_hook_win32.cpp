/*
 * Runs the operator's command under cmd.exe and turns its end into a HookEnd. The texts become
 * UTF-16 first; then the streams, the list of inherited handles and the job are prepared, and the
 * shell is created suspended, put in the job and set running. One wait, bounded by the limit,
 * decides between Exited and TimedOut. Handle objects close what they hold on every return path.
 */
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "cli/platform/result_hook.h"

namespace vestrel::cli {

namespace {

std::wstring Wide(const std::string& utf8) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (wide <= 0) return {};
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, text.data(), wide);
  return text;
}

// The program's environment without the names the hook is given, then those
// names with their values, as CreateProcessW takes a UTF-16 block.
std::wstring EnvironmentBlock(const HookEnvironment& variables) {
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  // The entries lie one after another, each with its own zero, and an empty one ends them: a step
  // is the length plus one.
  for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring text = entry;
    bool replaced = false;
    for (const auto& [name, value] : variables) {
      // The "=" belongs to the prefix, so a variable AB does not remove ABC=1. Case is ignored, as
      // Windows does for variable names.
      const std::wstring prefix = Wide(name) + L"=";
      replaced = replaced || _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
    }
    if (!replaced) block += text + L'\0';
  }
  if (strings != nullptr) FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : variables) block += Wide(name) + L"=" + Wide(HookValue(value)) + L'\0';
  // A second zero after the last entry's own marks the end of the block.
  block += L'\0';
  return block;
}

std::string SystemText(DWORD error) {
  return "Windows error " + std::to_string(error);
}

// Owns one handle. Both empty values are checked because CreateFileW fails with
// INVALID_HANDLE_VALUE, the other calls here with null.
struct Handle {
  HANDLE Value = nullptr;
  explicit Handle(HANDLE h) : Value(h) {}
  ~Handle() {
    if (Value != nullptr && Value != INVALID_HANDLE_VALUE) CloseHandle(Value);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

}  // namespace

HookEnd RunResultHook(const std::string& command, const HookEnvironment& variables, std::chrono::milliseconds limit) {
  // cmd.exe from the system folder, not whatever a search path finds first.
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // A length of MAX_PATH or more means the buffer was too small and holds no usable path.
  if (length == 0 || length >= MAX_PATH) return HookEnd{HookEnd::Kind::NotStarted, 0, "no system folder"};
  const std::wstring shell = std::wstring(folder) + L"\\cmd.exe";
  // /d: no AutoRun commands; /s /c "...": the text between the outer quotes
  // runs as it stands.
  std::wstring line = L"cmd.exe /d /s /c \"" + Wide(command) + L"\"";
  std::wstring environment = EnvironmentBlock(variables);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle input(
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  HANDLE error = nullptr;
  // An inheritable duplicate: closing it later leaves the program's own standard error open.
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &error, 0, TRUE,
                  DUPLICATE_SAME_ACCESS);
  Handle output(error);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.Value;
  startup.StartupInfo.hStdOutput = output.Value;
  startup.StartupInfo.hStdError = output.Value;
  // The shell inherits these two handles and nothing else of ours (a chip's
  // port in flight on another unit stays ours alone).
  HANDLE inherited[] = {input.Value, output.Value};
  SIZE_T listSize = 0;
  // This first call only asks for the size and is expected to fail.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> list(listSize);
  // Suspended, so that the shell cannot start a child before it is in the job.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  const bool listed = listSize > 0 && InitializeProcThreadAttributeList(attributes, 1, 0, &listSize) &&
                      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                sizeof inherited, nullptr, nullptr);
  if (listed) {
    startup.lpAttributeList = attributes;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    // Without the extended flag, the size must be that of the plain structure.
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
  }
  // A job holds the shell and all it starts, so a hook stopped at the limit
  // leaves nothing running.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Closing the job's last handle ends whatever is still in it, so background processes left by a
  // hook that exited normally end when this function returns.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job.Value != nullptr)
    SetInformationJobObject(job.Value, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  PROCESS_INFORMATION process{};
  const BOOL created = CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                                      nullptr, &startup.StartupInfo, &process);
  // Read at once, since the clean-up below may overwrite the last error.
  const DWORD createError = GetLastError();
  if (listed) DeleteProcThreadAttributeList(attributes);
  if (!created) return HookEnd{HookEnd::Kind::NotStarted, 0, "cmd.exe: " + SystemText(createError)};
  Handle processHandle(process.hProcess);
  Handle thread(process.hThread);
  if (job.Value != nullptr) AssignProcessToJobObject(job.Value, process.hProcess);
  ResumeThread(process.hThread);

  // A negative limit counts as 0: the state is checked once, without waiting.
  const auto ms = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(0, limit.count()));
  if (WaitForSingleObject(process.hProcess, ms) != WAIT_OBJECT_0) {
    if (job.Value != nullptr) TerminateJobObject(job.Value, 1);
    // Covers the case where no job could be made; the wait after it is bounded too.
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
    return HookEnd{HookEnd::Kind::TimedOut, 0, {}};
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return HookEnd{HookEnd::Kind::Exited, static_cast<int>(code), {}};
}

}  // namespace vestrel::cli
