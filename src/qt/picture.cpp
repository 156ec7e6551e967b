/*
 * Draws one vector mark with QPainter and renders it into transparent square pixmaps. The about
 * picture is a single rendering, while the icon collects several, each drawn at its own size so
 * that none is scaled from another.
 */
#include "qt/picture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vestrel::qt {

namespace {

// The mark on a 64 x 64 grid: a chip with its pins and an arrow loading
// into it, on a rounded blue tile.
void DrawMark(QPainter& p, const QRectF& box) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The shorter side sets the scale and the mark is centred in the box. For a 130 x 130 box the
  // offset is 0 and one grid unit is about 2.03 pixels.
  const qreal side = qMin(box.width(), box.height());
  p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  p.scale(side / 64.0, side / 64.0);

  QLinearGradient tile(0, 0, 0, 64);
  tile.setColorAt(0, QColor(0x2b, 0x6c, 0xb0));
  tile.setColorAt(1, QColor(0x17, 0x3f, 0x73));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

  // Pins.
  p.setBrush(QColor(0xd9, 0xdf, 0xe6));
  for (int i = 0; i < 4; ++i) {
    // Pins start at 26, 33, 40 and 47. Both columns reach one unit under the body, which is
    // painted afterwards and covers their inner ends.
    const qreal y = 26 + i * 7;
    p.drawRect(QRectF(14, y, 6, 3));
    p.drawRect(QRectF(44, y, 6, 3));
  }
  // Body.
  p.setBrush(QColor(0x1d, 0x23, 0x2b));
  p.drawRoundedRect(QRectF(19, 22, 26, 34), 3, 3);
  p.setBrush(QColor(0x5f, 0x6b, 0x78));
  p.drawEllipse(QPointF(24, 27), 2, 2);

  // Arrow pointing down into the chip.
  QPainterPath arrow;
  arrow.moveTo(28, 6);
  arrow.lineTo(36, 6);
  arrow.lineTo(36, 20);
  arrow.lineTo(42, 20);
  arrow.lineTo(32, 32);
  arrow.lineTo(22, 20);
  arrow.lineTo(28, 20);
  arrow.closeSubpath();
  p.setBrush(QColor(0x5c, 0xd6, 0x7a));
  p.setPen(QPen(QColor(0x1d, 0x23, 0x2b), 1.5));
  p.drawPath(arrow);
  p.restore();
}

QPixmap MarkPixmap(int size) {
  QPixmap pixmap(size, size);
  // A new pixmap's contents are undefined, and the tile leaves the corners uncovered.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  DrawMark(p, QRectF(0, 0, size, size));
  return pixmap;
}

}  // namespace

QPixmap AboutPicture() {
  return MarkPixmap(130);
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(MarkPixmap(size));
  return icon;
}

}  // namespace vestrel::qt
