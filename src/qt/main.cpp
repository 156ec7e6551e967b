// vestrel: the operator's window. No options in normal use; for
// demonstrations and training "--simulate" (block loader, version 11) or
// "--simulate=image" (image loader, version 12) runs it on the simulated
// device, paced in real time. Other arguments are ignored
// (presenter/window_arguments.h).

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "backends/factory/select_backend.h"
#include "presenter/window_arguments.h"
#include "procedures/device.h"
#include "qt/arguments.h"
#include "qt/display_check.h"
#include "qt/error_box.h"
#include "qt/main_window.h"
#include "qt/operator_dialogs.h"
#include "qt/picture.h"
#include "qt/screenshot.h"
#include "qt/vestrel_application.h"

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

  const vestrel::WindowArguments arguments = vestrel::ReadWindowArguments(Utf8Arguments(QCoreApplication::arguments()));
  for (const std::string& arg : arguments.Ignored)
    std::fprintf(stderr, "vestrel: ignoring the argument \"%s\"\n", arg.c_str());

  // Never fails: without a way of reaching chips the port finds no chip, and
  // gives the reason as its LastErrorText().
  vestrel::OpenedBackend source = vestrel::OpenBackend(arguments.Device);
  vestrel::Device device(*source.Channel.Port, *source.Channel.Sleeper);

  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>(device, dialogs);
  } catch (const std::exception& e) {
    ShowErrorBox(dialogs, nullptr, QString::fromUtf8(e.what()));
    return 1;
  }
  form->show();

  if (!arguments.Screenshot.empty()) return SaveScreenshot(*form, QString::fromStdString(arguments.Screenshot)) ? 0 : 1;
  return app->exec();
}
