#pragma once
// Where a box or dialog opened over the main window goes: the screen its
// owner is on, and the frame its owner's window manager drew (the box gets
// one like it; none is known before the box is shown).

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

namespace vestrel::qt {

struct OwnerPlace {
  const QScreen* Screen = nullptr;  // nullptr: no screen at all
  QMargins Frame;                   // empty while the owner is not shown
};

inline OwnerPlace PlaceOfOwner(const QWidget* parent) {
  const QWidget* owner = parent != nullptr ? parent->window() : nullptr;
  OwnerPlace place;
  place.Screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  if (owner != nullptr && owner->isVisible()) {
    const QRect outer = owner->frameGeometry();
    const QRect inner = owner->geometry();
    place.Frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                           outer.bottom() - inner.bottom());
  }
  return place;
}

}  // namespace vestrel::qt
