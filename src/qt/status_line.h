#pragma once
// The status line Label2: one centred line across the inside of its group
// box, in the window's font. Every text it can show, with the widest
// numbers it can carry, fits it whole: a text that the window's font draws
// too wide (DejaVu Sans, say) is drawn in a font narrowed just enough for
// it; every other text keeps the window's font.

#include <QFont>

class QGroupBox;
class QLabel;

namespace vestrel::qt {

QLabel* MakeStatusLine(QGroupBox* group);

// The status line's font for `text`, regular or bold: the window's font,
// narrowed only when `text` would not fit `width` pixels, and only as far
// as it needs.
QFont StatusLineFont(const QString& text, bool bold, int width);

}  // namespace vestrel::qt
