/*
 * Turns the argument list into a WindowOptions in one pass from left to right, so a later option
 * overrides an earlier one.
 */
#include "qt/window_options.h"

namespace vestrel::qt {

WindowOptions ParseWindowOptions(const QStringList& args) {
  WindowOptions options;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QLatin1String("--simulate") || arg == QLatin1String("--simulate=block")) {
      options.Device = DeviceChoice::SimulatedBlockLoader;
    } else if (arg == QLatin1String("--simulate=image")) {
      options.Device = DeviceChoice::SimulatedImageLoader;
    } else if (arg == QLatin1String("--screenshot") && i + 1 < args.size()) {
      options.Screenshot = args[++i];
    } else {
      // A --screenshot in last place, with no file after it, lands here too.
      options.Ignored.push_back(arg);
    }
  }
  return options;
}

}  // namespace vestrel::qt
