#pragma once
// The program's picture, drawn in code: the about box shows it and the
// window takes it as its icon. packaging/icons/vestrel.svg is the same mark
// for the desktop.

#include <QIcon>
#include <QPixmap>

namespace vestrel::qt {

// The about box picture, square, drawn at twice the size of its 65 x 65 frame.
QPixmap AboutPicture();
// The application icon, in several sizes.
QIcon ProgramIcon();

}  // namespace vestrel::qt
