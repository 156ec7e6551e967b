#pragma once
// Whether the window has anywhere to open. Qt aborts the program (with a
// core dump) when its platform plugin cannot reach a display; the window
// instead says so in one line and ends with status 1.

#include <optional>
#include <string>

namespace vestrel::qt {

struct DisplayEnvironment {
  std::string PlatformArgument;  // the value of a "-platform" argument
  std::string QpaPlatform;       // QT_QPA_PLATFORM
  std::string Display;           // DISPLAY
  std::string WaylandDisplay;    // WAYLAND_DISPLAY
  bool DisplayArgument = false;  // a "-display" argument was given
};

// This process's arguments and environment.
DisplayEnvironment CurrentDisplayEnvironment(int argc, char** argv);

// Why no window can open, when that is plain before Qt starts: the chosen
// platforms (X11, Wayland, or Qt's default of the two) all need a display and
// none is named. Other platforms (offscreen, Windows, ...) are never refused.
std::optional<std::string> MissingDisplay(const DisplayEnvironment& env);

// For while the application object is made: a fatal message from Qt (a
// display that is named but cannot be reached, a platform plugin that will
// not load) then ends the program with one line and status 1, not an abort.
// Other messages are printed as Qt prints them. Remove restores Qt's own.
void InstallStartupMessageHandler();
void RemoveStartupMessageHandler();

}  // namespace vestrel::qt
