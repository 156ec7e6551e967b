/*
 * Takes the application's current font and overrides its size and weight.
 */
#include "qt/window_font.h"

#include <QApplication>

namespace vestrel::qt {

QFont WindowFont() {
  QFont font = QApplication::font();
  font.setPixelSize(11);
  font.setBold(false);
  return font;
}

}  // namespace vestrel::qt
