#pragma once

#include <QImage>
#include <QList>
#include <QPixmap>

// The program's one bell picture (32 x 32, 16 colours), the icon of every window.
QPixmap bellPicture();

// The sizes of the bell in the desktop's icon theme.
inline const QList<int> bellIconSizes = {16, 32, 48, 64, 128, 256};

// The program's bell picture at size x size pixels for the desktop: the same 32 x 32 drawing,
// its pixels enlarged as whole blocks to the next multiple of 32 at or above the size, and then
// smoothed down to the size where that is smaller. So 32, 64, 128 and 256 show the picture pixel
// for pixel, and 16 and 48 are its faithful reductions rather than a blur of uneven blocks.
QImage bellIcon(int size);
