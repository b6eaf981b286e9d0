#pragma once

#include <QImage>
#include <QList>
#include <QPixmap>

// The program's one bell picture (32 x 32, 16 colours), the icon of every window, drawn for a
// screen of the given device pixel ratio: 32 x 32 device-independent pixels, ceil(32 x ratio)
// device pixels. At 1 it is the plain pixel bell; above 1 the same figures are drawn again with
// more pixels (smooth edges, the same places and colours), never the 32 x 32 bitmap enlarged.
QPixmap bellPicture(qreal devicePixelRatio = 1);

// The sizes of the desktop's icon theme drawn from the pixel bell; from 48 up the icons are
// rendered from the scalable bell of the desktop data.
inline const QList<int> pixelBellIconSizes = {16, 32};

// The program's pixel bell at size x size pixels for the desktop (16 or 32): at 32 the picture
// pixel for pixel, at 16 its faithful reduction rather than a blur of uneven blocks.
QImage bellIcon(int size);
