// vestrel.exe: the operator's window on Windows. No options in normal use;
// "--simulate" (block loader, version 11) or "--simulate=image" (image
// loader, version 12) runs it on the simulated device, paced in real time.

#include <windows.h>

#include <exception>
#include <memory>
#include <string>

#include "presenter/main_window_presenter.h"
#include "procedures/device.h"
#include "win32/device_source.h"
#include "win32/main_window.h"
#include "win32/utf16.h"

namespace {

// An error while the window is made: shown with the program's title, then the program ends.
int StartFailed(const std::string& text) {
  MessageBoxW(nullptr, vestrel::win32::Widen(vestrel::ErrorBoxText(text)).c_str(),
              vestrel::win32::Widen(vestrel::ProgramTitle).c_str(), MB_OK | MB_ICONERROR);
  return 1;
}

vestrel::win32::DeviceChoice ChoiceFromCommandLine() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  const vestrel::win32::DeviceChoice choice = vestrel::win32::ChoiceFromArguments(count, arguments);
  if (arguments != nullptr) LocalFree(arguments);
  return choice;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  using namespace vestrel::win32;
  try {
    DeviceSource source = OpenDeviceSource(ChoiceFromCommandLine());
    vestrel::Device device(*source.Channel.Port, *source.Channel.Sleeper);
    TForm1 window(instance);
    vestrel::MainWindowPresenter presenter(device, window);
    window.Attach(presenter);
    presenter.Start();  // the connection, before the window is shown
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
