#pragma once
// The status line Label2: one centred line across the inside of its group
// box, in the window's font. Every text it can show, with the widest
// numbers it can carry, fits it whole: where the window's font is too wide
// for the longest of them (DejaVu Sans, say), the line's font is narrowed
// just enough.

#include <QFont>

class QGroupBox;
class QLabel;

namespace vestrel::qt {

QLabel* MakeStatusLine(QGroupBox* group);

// The status line's font, regular or bold: the window's font, narrowed only
// as far as the widest status text needs to fit `width` pixels.
QFont StatusLineFont(bool bold, int width);

}  // namespace vestrel::qt
