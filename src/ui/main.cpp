// vestrel: the operator's window. No options in normal use; for
// demonstrations and training "--simulate" (block loader, version 11) or
// "--simulate=image" (image loader, version 12) runs it on the simulated
// device, paced in real time.

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QStringList>

#include "core/device.h"
#include "ui/device_source.h"
#include "ui/error_box.h"
#include "ui/operator_dialogs.h"
#include "ui/picture.h"
#include "ui/main_window.h"
#include "ui/vestrel_application.h"

namespace {

// An empty screenshot path means a normal run.
struct Options {
  vestrel::qt::DeviceChoice device = vestrel::qt::DeviceChoice::Usb;
  QString screenshot;  // hidden: render the started window into this PNG and end
};

// Starts at 1 to pass over the program's name. One unknown argument rejects the whole command
// line; a repeated device option overrides the earlier one.
std::optional<Options> ParseOptions(const QStringList& args) {
  Options options;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QLatin1String("--simulate") || arg == QLatin1String("--simulate=block")) {
      options.device = vestrel::qt::DeviceChoice::SimulatedBlockLoader;
    } else if (arg == QLatin1String("--simulate=image")) {
      options.device = vestrel::qt::DeviceChoice::SimulatedImageLoader;
    } else if (arg == QLatin1String("--screenshot") && i + 1 < args.size()) {
      // The extra increment consumes the path: with "--screenshot" at 1, args[2] is taken and the
      // loop goes on at 3. As the last argument it has no path and is rejected.
      options.screenshot = args[++i];
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vestrel::qt;
  // Declared before the application, which keeps a pointer to it, and so destroyed after it.
  QtOperatorDialogs dialogs;
  std::unique_ptr<VestrelApplication> app;
  try {
    app = std::make_unique<VestrelApplication>(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestrel: %s\n", e.what());
    return 1;
  }
  app->SetDialogs(&dialogs);
  app->setWindowIcon(ProgramIcon());

  // Read once the application exists, so options that Qt itself consumes are already gone.
  const std::optional<Options> options = ParseOptions(QCoreApplication::arguments());
  if (!options) {
    std::fprintf(stderr, "usage: vestrel [--simulate | --simulate=image]\n");
    return 2;
  }

  std::string note;
  DeviceSource source = OpenDeviceSource(options->device, &note);
  vestrel::Device device(*source.channel.port, *source.channel.sleeper);

  // Declared last so that the window is destroyed before the device, its source and the
  // application.
  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>(device, dialogs);
  } catch (const std::exception& e) {
    // The constructor runs outside event delivery, where notify() would not catch its exception.
    ShowErrorBox(dialogs, nullptr, QString::fromUtf8(e.what()));
    return 1;
  }
  form->show();

  if (!options->screenshot.isEmpty()) {
    // Delivers the pending show events before the grab; on this path exec() is never reached.
    QCoreApplication::processEvents();
    return form->grab().save(options->screenshot, "PNG") ? 0 : 1;
  }
  return app->exec();
}
