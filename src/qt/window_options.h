#pragma once
// The window's arguments. The window has no command line of its own: in
// normal use it is started with none, and whatever a file association or a
// shortcut hands it besides the few below is ignored (and named on standard
// error), so that the operator always gets the window.
//
//   --simulate, --simulate=block   the simulated block loader (version 11)
//   --simulate=image               the simulated image loader (version 12)
//   --screenshot FILE              render the started window into FILE (PNG) and end

#include <QString>
#include <QStringList>

#include "qt/device_source.h"

namespace vestrel::qt {

struct WindowOptions {
  DeviceChoice Device = DeviceChoice::Usb;
  QString Screenshot;
  QStringList Ignored;  // arguments not understood, in order
};

// `args` as QCoreApplication::arguments() gives them, the program first.
WindowOptions ParseWindowOptions(const QStringList& args);

}  // namespace vestrel::qt
