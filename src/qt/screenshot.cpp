#include "qt/screenshot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>

namespace vestrel::qt {

namespace {

// Serves the event loop for a while, so that the window is framed and painted.
void Settle(int milliseconds) {
  const QDeadlineTimer deadline(milliseconds);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

}  // namespace

bool SaveScreenshot(QWidget& window, const QString& path) {
  QCoreApplication::processEvents();
  QScreen* screen = window.screen();
  if (QGuiApplication::platformName() == QLatin1String("offscreen") || screen == nullptr)
    return window.grab().save(path, "PNG");
  // A window manager frames the window a moment after it is mapped.
  const QDeadlineTimer framed(3000);
  while (!framed.hasExpired() && window.frameGeometry() == window.geometry()) Settle(50);
  Settle(300);
  const QRect frame = window.frameGeometry();
  return screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path, "PNG");
}

}  // namespace vestrel::qt
