#pragma once

#include <QRect>
#include <QtGlobal>

// Window lengths are given in twips (1/1440 inch). They are turned into pixels once, here, at the
// screen's twips per pixel (15 at 96 logical dots per inch).
double twipsPerPixel(); // of the primary screen; 15 when there is none
inline int twipsToPx(double twips, double tpp)
{
    return qRound(twips / tpp);
}
inline QRect twipsRect(double left, double top, double width, double height, double tpp)
{
    return QRect(twipsToPx(left, tpp), twipsToPx(top, tpp), twipsToPx(width, tpp),
                 twipsToPx(height, tpp));
}

// The offset that centres a window: the difference of the screen's and the window's size in
// twips, rounded to a 32-bit whole number (halves to even), then halved truncating toward zero.
// A difference beyond 32 bits is clamped.
qint32 centredOffset(double differenceTwips);

// The outer height of the expanded main window: 2.5 times the collapsed height, or the height
// that shows the whole option panel when that is more (frames and fonts other than the original
// platform's make 2.5 times too little).
int expandedOuterHeight(int collapsedOuterHeight, int heightShowingPanel);

// The top-left corner in twips that centres a window of windowPx pixels on a screen of
// screenPx pixels: each axis by centredOffset of the difference in twips.
QPoint centredTopLeft(QSize screenPx, QSize windowPx, double tpp);
