// vestrel.exe: the operator's window on Windows. No options in normal use;
// "--simulate" (block loader, version 11) or "--simulate=image" (image
// loader, version 12) runs it on the simulated device, paced in real time.
// Other arguments are ignored (presenter/window_arguments.h); a GUI program
// has no standard error to name them on, and renders no screenshots.

#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "backends/factory/select_backend.h"
#include "presenter/main_window_presenter.h"
#include "presenter/window_arguments.h"
#include "procedures/device.h"
#include "win32/main_window.h"
#include "win32/utf16.h"

namespace {

// An error while the window is made: shown with the program's title, then the program ends.
int StartFailed(const std::string& text) {
  MessageBoxW(nullptr, vestrel::win32::Widen(vestrel::ErrorBoxText(text)).c_str(),
              vestrel::win32::Widen(vestrel::ProgramTitle).c_str(), MB_OK | MB_ICONERROR);
  return 1;
}

// The program's arguments in UTF-8, its own name first; none when Windows
// cannot split its command line.
std::vector<std::string> Utf8Arguments() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> utf8;
  for (int i = 0; i < count && arguments != nullptr; ++i) utf8.push_back(vestrel::win32::Narrow(arguments[i]));
  if (arguments != nullptr) LocalFree(arguments);
  return utf8;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  using namespace vestrel::win32;
  try {
    // Never fails: without D2XX the port finds no chip, and the window then
    // says "Устройство не подключено".
    vestrel::OpenedBackend source = vestrel::OpenBackend(vestrel::ReadWindowArguments(Utf8Arguments()).Device);
    vestrel::Device device(*source.Channel.Port, *source.Channel.Sleeper);
    TForm1 window(instance, device);  // connects, before the window is shown
    window.Show(showCommand);

    MSG message;
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
      if (window.HoldsOff(message)) continue;  // a procedure runs
      if (window.Handle() != nullptr && IsDialogMessageW(window.Handle(), &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 1;
  } catch (const std::exception& e) {
    return StartFailed(e.what());
  }
}
