/*
 * Paints the bell in code at 32 x 32 and derives the other sizes from that one drawing, so a
 * change to the picture reaches every icon.
 */
#include "bell_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

QPixmap bellPicture()
{
    // Drawn from the 16 standard colours: a yellow bell with an olive shade and a black outline.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // Hard edges keep the few flat colours; blended edge pixels would show as odd blocks once
    // enlarged.
    p.setRenderHint(QPainter::Antialiasing, false);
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
    p.drawPath(bell);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 128, 0));
    p.drawRect(20, 10, 3, 13);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(14, 1, 4, 2);
    p.setBrush(QColor(128, 0, 0));
    p.drawEllipse(13, 25, 6, 5);
    return pixmap;
}

QImage bellIcon(int size)
{
    const QImage picture = bellPicture().toImage().convertToFormat(QImage::Format_ARGB32);
    const int side = picture.width();
    // Rounds up to whole blocks: size 48 gives 2, so the picture grows to 64 and is then smoothed
    // down to 48. Size 16 gives 1 and is only reduced.
    const int blocks = std::max(1, (size + side - 1) / side);
    QImage enlarged =
        picture.scaled(side * blocks, side * blocks, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (enlarged.width() == size)
        return enlarged;
    return enlarged.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
