/*
 * Decides from the arguments and environment whether a display is named at all, and turns Qt's
 * fatal start-up message into one line. MissingDisplay works only on the struct it is given, so it
 * needs no application object. The message handler covers what that check cannot see, a display
 * that is named but fails.
 */
#include "qt/display_check.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vestrel::qt {

namespace {

// An unset variable and an empty one give the same result, so callers test only for empty.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    return;
  }
  // Qt's first sentence says what failed; the rest is advice for another setting.
  QString what = message.section(QLatin1Char('\n'), 0, 0).trimmed();
  // "Cannot connect. Try again." becomes "Cannot connect"; a text without ". " stays whole.
  const qsizetype stop = what.indexOf(QLatin1String(". "));
  if (stop > 0) what.truncate(stop);
  std::fprintf(stderr, "vestrel: the window cannot open: %s\n", qPrintable(what));
  std::fflush(stderr);
  // Qt aborts once a fatal handler returns, so the process has to end here. _Exit runs no
  // destructors or exit handlers, hence the explicit flush before it.
  std::_Exit(1);
}

}  // namespace

DisplayEnvironment CurrentDisplayEnvironment(int argc, char** argv) {
  DisplayEnvironment env;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool platform = std::strcmp(arg, "-platform") == 0 || std::strcmp(arg, "--platform") == 0;
    const bool display = std::strcmp(arg, "-display") == 0 || std::strcmp(arg, "--display") == 0;
    // The scan goes on after a match, so the last value given wins; an option at the very end,
    // with no value after it, is ignored.
    if (platform && i + 1 < argc) env.PlatformArgument = argv[i + 1];
    if (display && i + 1 < argc) env.DisplayArgument = true;
  }
  env.QpaPlatform = Env("QT_QPA_PLATFORM");
  env.Display = Env("DISPLAY");
  env.WaylandDisplay = Env("WAYLAND_DISPLAY");
  return env;
}

std::optional<std::string> MissingDisplay(const DisplayEnvironment& env) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  // Qt tries the platforms of a ';'-separated list in turn, the argument's
  // before the variable's; none named means X11 or Wayland.
  const std::string& chosen = !env.PlatformArgument.empty() ? env.PlatformArgument : env.QpaPlatform;
  const QStringList platforms =
      QString::fromStdString(chosen.empty() ? std::string("xcb;wayland") : chosen).split(QLatin1Char(';'));
  // One usable entry is enough: "xcb;wayland" passes with only WAYLAND_DISPLAY set. Blank entries
  // are skipped and do not count as usable.
  for (const QString& entry : platforms) {
    // A platform's own options follow a colon ("xcb:foo=bar").
    const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
    if (name == QLatin1String("xcb")) {
      if (!env.Display.empty() || env.DisplayArgument) return std::nullopt;
    } else if (name.startsWith(QLatin1String("wayland"))) {
      if (!env.WaylandDisplay.empty()) return std::nullopt;
    } else if (!name.isEmpty()) {
      return std::nullopt;  // offscreen, vnc, eglfs, ...: no display named beforehand
    }
  }
  return std::string("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set)");
#else
  (void)env;
  return std::nullopt;
#endif
}

void InstallStartupMessageHandler() {
  qInstallMessageHandler(StartupMessages);
}

void RemoveStartupMessageHandler() {
  qInstallMessageHandler(nullptr);
}

}  // namespace vestrel::qt
