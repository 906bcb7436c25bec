/*
 * Draws each viewer button picture with QPainter on a transparent 32x32 pixmap, antialiased, and
 * wraps it in a QIcon. The defaults are a 1.5-pixel dark pen and a white fill. Shared parts come
 * from helpers: Triangle for the paging arrows, Printer for the printer-setup and print pictures,
 * and Magnifier for both zoom pictures, adding the upright bar of the plus only for zoom in.
 */
#include "images/view/viewer_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace tv {

namespace {

constexpr int kSize = 32;
const QColor kInk(32, 32, 32);
const QColor kPaper(255, 255, 255);
const QColor kAccent(40, 90, 200);

// The tip sits at mid-height (y 16) and the base runs from y 7 to 25. With x = 10 pointing right,
// the base is at 10 and the tip at 22.
void Triangle(QPainter& p, double x, double pointing) {
  // A triangle 12 wide at x, pointing left (-1) or right (+1).
  const double tip = pointing < 0 ? x : x + 12;
  const double base = pointing < 0 ? x + 12 : x;
  p.drawPolygon(QPolygonF({QPointF(tip, 16), QPointF(base, 7), QPointF(base, 25)}));
}

void Printer(QPainter& p) {
  p.setBrush(kPaper);
  p.drawRect(QRectF(9, 4, 14, 9));  // paper going in
  p.setBrush(QColor(200, 200, 200));
  p.drawRoundedRect(QRectF(4, 12, 24, 11), 2, 2);  // body
  p.setBrush(kPaper);
  p.drawRect(QRectF(9, 19, 14, 9));  // paper coming out
  // Leaves a thin dark pen set; the setup picture draws its check mark with its own pen.
  p.setPen(QPen(kInk, 1));
  p.drawLine(QPointF(11, 23), QPointF(21, 23));
  p.drawLine(QPointF(11, 25.5), QPointF(19, 25.5));
}

void Magnifier(QPainter& p, bool plus) {
  p.setBrush(kPaper);
  p.drawEllipse(QPointF(13, 13), 9, 9);
  p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(20, 20), QPointF(28, 28));
  p.setPen(QPen(kAccent, 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
  if (plus) p.drawLine(QPointF(13, 8.5), QPointF(13, 17.5));
}

}  // namespace

QIcon ViewerIcon(TViewerIcon which) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kPaper);
  switch (which) {
    // The bar ends at x 10 and the arrow's tip starts at 12. viLastPage mirrors this with the
    // arrow from 8 to 20 and the bar at 22.
    case viFirstPage:
      p.drawRect(QRectF(7, 7, 3, 18));
      Triangle(p, 12, -1);
      break;
    case viPrevPage:
      Triangle(p, 10, -1);
      break;
    case viNextPage:
      Triangle(p, 10, +1);
      break;
    case viLastPage:
      Triangle(p, 8, +1);
      p.drawRect(QRectF(22, 7, 3, 18));
      break;
    case viPrinterSetup:
      Printer(p);
      // A check list beside the printer: the choices.
      p.setPen(QPen(kAccent, 2.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(2, 6), QPointF(5, 9));
      p.drawLine(QPointF(5, 9), QPointF(10, 2.5));
      break;
    case viPrint:
      Printer(p);
      break;
    case viPrintPage: {
      QPainterPath sheet;
      sheet.moveTo(8, 3);
      sheet.lineTo(20, 3);
      sheet.lineTo(25, 8);
      sheet.lineTo(25, 29);
      sheet.lineTo(8, 29);
      sheet.closeSubpath();
      p.drawPath(sheet);
      p.drawLine(QPointF(20, 3), QPointF(20, 8));
      p.drawLine(QPointF(20, 8), QPointF(25, 8));
      p.setPen(QPen(kAccent, 2));
      QFont f = p.font();
      f.setPixelSize(14);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRectF(8, 8, 17, 20), Qt::AlignCenter, "1");
      break;
    }
    case viZoomIn: Magnifier(p, true); break;
    case viZoomOut: Magnifier(p, false); break;
  }
  p.end();
  return QIcon(pixmap);
}

}  // namespace tv
