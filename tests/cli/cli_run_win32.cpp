/*
 * Starts the program with CreateProcessW and no shell, giving it files as its standard streams and
 * a merged environment block. The stream handles are opened first, inherited by the child and
 * closed here, and the output files are read only after the process has ended. A failed start is
 * told through Err, with Code left at -1.
 */
#include <windows.h>

#include <map>
#include <sstream>

#include "cli/cli_run.h"
#include "files/file_system.h"

namespace vestrel::clitest {

namespace {

std::wstring Wide(const std::string& utf8) {
  return files::PathFromUtf8(utf8).wstring();
}

// The program's own environment with `env`'s assignments added; sorted, as
// Windows wants an environment block.
std::wstring EnvironmentBlock(const std::string& env) {
  std::map<std::wstring, std::wstring> variables;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text = entry;
      // The search starts at 1 because Windows keeps hidden names that begin with '=':
      // "=C:=C:\work" splits into "=C:" and "C:\work".
      const std::size_t equals = text.find(L'=', 1);
      if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  std::istringstream words(env);
  for (std::string word; words >> word;) {
    const std::size_t equals = word.find('=');
    // The inherited variables are already stored, so an assignment replaces one whose name is
    // spelled the same; a word without '=' is dropped.
    if (equals != std::string::npos) variables[Wide(word.substr(0, equals))] = Wide(word.substr(equals + 1));
  }
  std::wstring result;
  for (const auto& [name, value] : variables) result += name + L"=" + value + L'\0';
  // Each entry carries its own null; this extra one ends the block.
  result += L'\0';
  return result;
}

HANDLE Inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable; without it the child could not use the handle as a standard
  // stream.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

CliResult RunCli(const ScratchDir& dir, const std::string& args, const std::string& env, const std::string& input) {
  namespace fs = std::filesystem;
  CliResult result;
  const fs::path out = dir.Path() / ".stdout";
  const fs::path err = dir.Path() / ".stderr";
  // The program by its full path (a build machine's path names it on this
  // machine's current drive).
  const fs::path program = fs::absolute(files::PathFromUtf8(VESTREL_CLI_PATH));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(input.empty() ? fs::path(L"NUL") : dir.Path() / files::PathFromUtf8(input),
                                  GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = Inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = Inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);

  // The quotes keep a program path with blanks as one argument. CreateProcessW may write into this
  // buffer, so it has to be a mutable string.
  std::wstring commandLine = L"\"" + program.wstring() + L"\" " + Wide(args);
  std::wstring environment = EnvironmentBlock(env);
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                                      dir.Path().c_str(), &startup, &process);
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!started) {
    result.Err = "CreateProcessW failed: " + std::to_string(GetLastError());
    return result;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) result.Code = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.Out = Slurp(out);
  result.Err = Slurp(err);
  return result;
}

}  // namespace vestrel::clitest
