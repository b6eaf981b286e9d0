#include "bell_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// The bell's figures on the 32 x 32 grid, drawn from the 16 standard colours: a yellow bell with
// an olive shade, a black outline, a white crown and a dark red clapper. Unsmoothed on one
// device pixel to the grid's pixel, a stroke covers the pixels right of and below its line and a
// fill the pixels whose centres it holds; drawn smooth on more pixels, the strokes move by half
// a grid pixel so that each lands where it does in the pixel bell.
void drawBell(QPainter &p, bool smooth)
{
    p.setRenderHint(QPainter::Antialiasing, smooth);
    const QPointF stroke = smooth ? QPointF(0.5, 0.5) : QPointF();
    QPainterPath bell;
    bell.moveTo(16, 3);
    bell.cubicTo(23, 3, 25, 9, 25, 15);
    bell.lineTo(25, 20);
    bell.lineTo(29, 25);
    bell.lineTo(3, 25);
    bell.lineTo(7, 20);
    bell.lineTo(7, 15);
    bell.cubicTo(7, 9, 9, 3, 16, 3);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(255, 255, 0));
    p.drawPath(bell.translated(stroke));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 128, 0));
    p.drawRect(QRectF(20, 10, 3, 13));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(QRectF(14, 1, 4, 2).translated(stroke));
    p.setBrush(QColor(128, 0, 0));
    p.drawEllipse(QRectF(13, 25, 6, 5).translated(stroke));
}

} // namespace

QPixmap bellPicture(qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 1 ? devicePixelRatio : 1;
    const int side = int(std::ceil(32 * ratio - 1e-9));
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    drawBell(p, ratio > 1);
    return pixmap;
}

QImage bellIcon(int size)
{
    const QImage picture = bellPicture().toImage().convertToFormat(QImage::Format_ARGB32);
    if (size == picture.width())
        return picture;
    return picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
