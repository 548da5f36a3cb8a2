/*
 * Draws the console's icons with QPainter rather than loading image files. Each TImageIndex value
 * has a drawing function in Pictures, written in 16-unit coordinates. Render scales the painter so
 * the same drawing fills a pixmap of any size, and ImageListIcon caches one QIcon per index,
 * holding a 16-pixel and a 32-pixel rendering. The shared helpers set pen and brush themselves, so
 * whatever a picture draws after calling one uses the state the helper left.
 */
#include "ImageList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <vector>

namespace {

// Every picture is drawn on a 16-unit grid and scaled to the pixmap size.
using TDraw = void (*)(QPainter&);

// The head is a circle and the shoulders a shape closed under one cubic curve. The outline is the
// fill colour darkened (darker(160) divides its lightness by 1.6).
void Person(QPainter& p, const QColor& aColor) {
  p.setPen(QPen(aColor.darker(160), 0.8));
  p.setBrush(aColor);
  p.drawEllipse(QRectF(5, 1.5, 6, 6));
  QPainterPath body;
  body.moveTo(2, 15);
  body.cubicTo(2, 9, 14, 9, 14, 15);
  body.closeSubpath();
  p.drawPath(body);
}

// A disc in the lower right corner; leaves the brush white for the sign on it.
void Badge(QPainter& p, const QColor& aColor) {
  // No pen, so the disc has no outline, and the bars that Plus and Minus draw afterwards are plain
  // white fills.
  p.setPen(Qt::NoPen);
  p.setBrush(aColor);
  p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
  p.setBrush(Qt::white);
}

void Plus(QPainter& p) {
  Badge(p, QColor(0x2e, 0x9e, 0x3a));
  // The vertical bar spans x 11.3 to 12.7 and y 9.7 to 14.3, so it is centred at (12, 12), the
  // centre of the disc at 8.5 + 3.5.
  p.drawRect(QRectF(11.3, 9.7, 1.4, 4.6));
  p.drawRect(QRectF(9.7, 11.3, 4.6, 1.4));
}

void Minus(QPainter& p) {
  Badge(p, QColor(0xc6, 0x28, 0x28));
  p.drawRect(QRectF(9.7, 11.3, 4.6, 1.4));
}

// aDx and aDy shift the whole pencil; Pencil(p, 3, 3) moves the body's first corner from (4, 10)
// to (7, 13).
void Pencil(QPainter& p, qreal aDx = 0, qreal aDy = 0) {
  p.setPen(QPen(QColor(0x5d, 0x40, 0x37), 0.8));
  p.setBrush(QColor(0xff, 0xb3, 0x00));
  QPolygonF body;
  body << QPointF(4 + aDx, 10 + aDy) << QPointF(11 + aDx, 3 + aDy) << QPointF(13 + aDx, 5 + aDy)
       << QPointF(6 + aDx, 12 + aDy);
  p.drawPolygon(body);
  p.setBrush(QColor(0x42, 0x42, 0x42));
  QPolygonF tip;
  // The tip reuses two corners of the body, so it closes the body's lower end.
  tip << QPointF(4 + aDx, 10 + aDy) << QPointF(6 + aDx, 12 + aDy) << QPointF(3 + aDx, 13 + aDy);
  p.drawPolygon(tip);
}

void Cross(QPainter& p, const QRectF& aBox, const QColor& aColor, qreal aWidth) {
  // Round caps soften the four line ends; the width is in grid units and scales with the pixmap.
  p.setPen(QPen(aColor, aWidth, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(aBox.topLeft(), aBox.bottomRight());
  p.drawLine(aBox.topRight(), aBox.bottomLeft());
}

void Shop(QPainter& p, const QColor& aRoof, const QColor& aWall) {
  p.setPen(QPen(aWall.darker(170), 0.8));
  p.setBrush(aWall);
  p.drawRect(QRectF(2.5, 7, 11, 7.5));
  // The roof is drawn after the wall, so its lower edge at y 7.5 covers the top of the wall at y
  // 7.
  p.setBrush(aRoof);
  QPolygonF roof;
  roof << QPointF(1, 7.5) << QPointF(3.5, 2.5) << QPointF(12.5, 2.5) << QPointF(15, 7.5);
  p.drawPolygon(roof);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6.5, 9.5, 3, 5));
}

// Built once, on the first call. The position in this vector is the TImageIndex value, and
// ImageListIcon indexes it directly, so entries must stay in enum order and number iiCount.
const std::vector<TDraw>& Pictures() {
  static const std::vector<TDraw> pictures = {
      // 0 manager
      [](QPainter& p) {
        Person(p, QColor(0x1e, 0x88, 0xe5));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xc1, 0x07));
        QPolygonF star;
        star << QPointF(8, 9.5) << QPointF(9, 11.5) << QPointF(8, 13.5) << QPointF(7, 11.5);
        p.drawPolygon(star);
      },
      // 1 enabled shop
      [](QPainter& p) { Shop(p, QColor(0x43, 0xa0, 0x47), QColor(0xe8, 0xf5, 0xe9)); },
      // 2 disabled shop
      [](QPainter& p) {
        Shop(p, QColor(0x9e, 0x9e, 0x9e), QColor(0xee, 0xee, 0xee));
        // The cross sits over the lower right of the shop, where the add-shop picture puts its
        // plus badge.
        Cross(p, QRectF(9, 9, 5.5, 5.5), QColor(0xd3, 0x2f, 0x2f), 1.8);
      },
      // 3 OK
      [](QPainter& p) {
        p.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPolygonF tick;
        tick << QPointF(2.5, 8.5) << QPointF(6.5, 12.5) << QPointF(13.5, 3.5);
        p.drawPolyline(tick);
      },
      // 4 Cancel
      [](QPainter& p) { Cross(p, QRectF(3.5, 3.5, 9, 9), QColor(0xc6, 0x28, 0x28), 2.4); },
      // 5 close shift: a clock with a stop mark
      [](QPainter& p) {
        p.setPen(QPen(QColor(0x37, 0x47, 0x4f), 1.2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
        p.drawLine(QPointF(7, 7), QPointF(7, 3.5));
        p.drawLine(QPointF(7, 7), QPointF(9.5, 7));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xc6, 0x28, 0x28));
        // Drawn after the clock, so the square covers the clock's lower right edge.
        p.drawRect(QRectF(9.5, 9.5, 6, 6));
      },
      // 6 get info: a magnifier
      [](QPainter& p) {
        p.setPen(QPen(QColor(0x37, 0x47, 0x4f), 1.6));
        p.setBrush(QColor(0xe3, 0xf2, 0xfd));
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        p.setPen(QPen(QColor(0x37, 0x47, 0x4f), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
      },
      // 7 add shop
      [](QPainter& p) {
        Shop(p, QColor(0x43, 0xa0, 0x47), QColor(0xe8, 0xf5, 0xe9));
        Plus(p);
      },
      // 8 edit
      [](QPainter& p) {
        p.setPen(QPen(QColor(0x78, 0x90, 0x9c), 0.8));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 10, 13));
        Pencil(p, 2, 1);
      },
      // 9 delete
      [](QPainter& p) {
        p.setPen(QPen(QColor(0x45, 0x5a, 0x64), 0.9));
        p.setBrush(QColor(0xb0, 0xbe, 0xc5));
        p.drawRect(QRectF(3.5, 4.5, 9, 10));
        p.drawRect(QRectF(2, 2.5, 12, 2));
        p.drawLine(QPointF(6, 6.5), QPointF(6, 12.5));
        p.drawLine(QPointF(8, 6.5), QPointF(8, 12.5));
        p.drawLine(QPointF(10, 6.5), QPointF(10, 12.5));
      },
      // 10 add manager
      [](QPainter& p) {
        Person(p, QColor(0x1e, 0x88, 0xe5));
        Plus(p);
      },
      // 11 add player
      [](QPainter& p) {
        Person(p, QColor(0xfb, 0x8c, 0x00));
        Plus(p);
      },
      // 12 edit player
      [](QPainter& p) {
        Person(p, QColor(0xfb, 0x8c, 0x00));
        Pencil(p, 3, 3);
      },
      // 13 delete player
      [](QPainter& p) {
        Person(p, QColor(0xfb, 0x8c, 0x00));
        Minus(p);
      },
  };
  return pictures;
}

QPixmap Render(int aIndex, int aSize) {
  QPixmap pixmap(aSize, aSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // For aSize 32 the factor is 2: grid point (8, 8) lands at pixel (16, 16), and pen widths double
  // too.
  painter.scale(aSize / 16.0, aSize / 16.0);
  // No range check here; ImageListIcon checks the index before calling.
  Pictures()[size_t(aIndex)](painter);
  return pixmap;
}

}  // namespace

QIcon ImageListIcon(int aIndex) {
  if (aIndex < 0 || aIndex >= iiCount) return QIcon();
  // Starts as iiCount null icons, each filled in on first request.
  static std::vector<QIcon> cache(iiCount);
  QIcon& icon = cache[size_t(aIndex)];
  // A null icon means this index has not been rendered yet. Later calls return the cached icon
  // without drawing again.
  if (icon.isNull()) {
    icon.addPixmap(Render(aIndex, 16));
    icon.addPixmap(Render(aIndex, 32));
  }
  return icon;
}
