// vestrel: the operator's window. No options in normal use; for
// demonstrations and training "--simulate" (block loader, version 11) or
// "--simulate=image" (image loader, version 12) runs it on the simulated
// device, paced in real time. Other arguments are ignored (window_options.h).

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "procedures/device.h"
#include "qt/device_source.h"
#include "qt/display_check.h"
#include "qt/error_box.h"
#include "qt/main_window.h"
#include "qt/operator_dialogs.h"
#include "qt/picture.h"
#include "qt/screenshot.h"
#include "qt/vestrel_application.h"
#include "qt/window_options.h"

int main(int argc, char** argv) {
  using namespace vestrel::qt;
  if (const std::optional<std::string> missing = MissingDisplay(CurrentDisplayEnvironment(argc, argv))) {
    std::fprintf(stderr, "vestrel: %s\n", missing->c_str());
    return 1;
  }

  QtOperatorDialogs dialogs;
  std::unique_ptr<VestrelApplication> app;
  InstallStartupMessageHandler();
  try {
    app = std::make_unique<VestrelApplication>(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestrel: %s\n", e.what());
    return 1;
  }
  RemoveStartupMessageHandler();
  app->SetDialogs(&dialogs);
  app->setWindowIcon(ProgramIcon());

  const WindowOptions options = ParseWindowOptions(QCoreApplication::arguments());
  for (const QString& arg : options.Ignored)
    std::fprintf(stderr, "vestrel: ignoring the argument \"%s\"\n", qPrintable(arg));

  DeviceSource source = OpenDeviceSource(options.Device);
  vestrel::Device device(*source.Channel.Port, *source.Channel.Sleeper);

  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>(device, dialogs);
  } catch (const std::exception& e) {
    ShowErrorBox(dialogs, nullptr, QString::fromUtf8(e.what()));
    return 1;
  }
  form->show();

  if (!options.Screenshot.isEmpty()) return SaveScreenshot(*form, options.Screenshot) ? 0 : 1;
  return app->exec();
}
