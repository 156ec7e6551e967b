/*
 * Filters events for the whole application for as long as an InputBlocker lives, and swallows
 * input aimed at one window. Returning true from the filter drops an event; everything else,
 * painting included, goes on to its receiver.
 */
#include "qt/input_blocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

namespace vestrel::qt {

namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace

InputBlocker::InputBlocker(QWidget* window) : window_(window) {
  QCoreApplication::instance()->installEventFilter(this);
}

InputBlocker::~InputBlocker() {
  QCoreApplication::instance()->removeEventFilter(this);
}

bool InputBlocker::eventFilter(QObject* watched, QEvent* event) {
  // window_ becomes null if the window is destroyed first, and then nothing is blocked.
  if (window_ == nullptr || !IsInput(event->type())) return false;
  // window() yields the top-level widget, so a dialog parented to the main window is its own
  // window and keeps its input.
  if (watched->isWidgetType()) return static_cast<QWidget*>(watched)->window() == window_;
  if (watched->isWindowType()) return watched == window_->windowHandle();
  return false;
}

}  // namespace vestrel::qt
