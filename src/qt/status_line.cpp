#include "qt/status_line.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>

#include "qt/window_font.h"

namespace vestrel::qt {

namespace {

// How far a font is narrowed at most, then how far it shrinks at most.
constexpr int NarrowestStretch = 70;
constexpr int SmallestPixelSize = 7;

}  // namespace

QLabel* MakeStatusLine(QGroupBox* group) {
  auto* label = new QLabel(group);
  label->setObjectName(QStringLiteral("Label2"));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  // The whole inside of the group box, from frame line to frame line.
  group->ensurePolished();
  const QRect inside = group->contentsRect();
  label->setGeometry(1, inside.top(), group->width() - 2, inside.height());
  label->setFont(WindowFont());
  return label;
}

QFont StatusLineFont(const QString& text, bool bold, int width) {
  QFont font = WindowFont();
  font.setBold(bold);
  if (QFontMetrics(font).horizontalAdvance(text) <= width) return font;
  // Narrower first (the height stays the window's), smaller only should the
  // fonts at hand not narrow.
  for (int pixels = font.pixelSize(); pixels >= SmallestPixelSize; --pixels) {
    font.setPixelSize(pixels);
    for (int stretch = 99; stretch >= NarrowestStretch; --stretch) {
      font.setStretch(stretch);
      if (QFontMetrics(font).horizontalAdvance(text) <= width) return font;
    }
  }
  return font;
}

}  // namespace vestrel::qt
