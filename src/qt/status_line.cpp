#include "qt/status_line.h"

#include <string>
#include <vector>

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>

#include "core/status_texts.h"
#include "qt/window_font.h"

namespace vestrel::qt {

namespace {

// How far a font is narrowed at most, then how far it shrinks at most.
constexpr int NarrowestStretch = 70;
constexpr int SmallestPixelSize = 7;

int WidestText(const QFont& font) {
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const std::string& text : WorstCaseStatusTexts())
    widest = qMax(widest, metrics.horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size()))));
  return widest;
}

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
  label->setFont(StatusLineFont(false, label->contentsRect().width()));
  return label;
}

QFont StatusLineFont(bool bold, int width) {
  QFont font = WindowFont();
  font.setBold(bold);
  // Narrower first (the height stays the window's), smaller only should the
  // fonts at hand not narrow.
  for (int pixels = font.pixelSize(); pixels >= SmallestPixelSize; --pixels) {
    font.setPixelSize(pixels);
    for (int stretch = 100; stretch >= NarrowestStretch; --stretch) {
      font.setStretch(stretch);
      if (WidestText(font) <= width) return font;
    }
  }
  return font;
}

}  // namespace vestrel::qt
