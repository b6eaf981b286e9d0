#include "bell_icon.h"

#include "frm_main.h"

#include <QPixmap>
#include <algorithm>

QImage bellIcon(int size)
{
    const QImage picture = bellPicture().toImage().convertToFormat(QImage::Format_ARGB32);
    const int side = picture.width();
    const int blocks = std::max(1, (size + side - 1) / side);
    QImage enlarged =
        picture.scaled(side * blocks, side * blocks, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (enlarged.width() == size)
        return enlarged;
    return enlarged.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
