#pragma once

#include <QRect>
#include <QtGlobal>

// Window lengths are given in twips (1/1440 inch). They are turned into pixels once, here, at the
// screen's twips per pixel (15 at 96 logical dots per inch).
double twipsPerPixel(); // of the primary screen; 15 when there is none
inline int twipsToPx(double twips, double tpp) { return qRound(twips / tpp); }
inline QRect twipsRect(double left, double top, double width, double height, double tpp)
{
    return QRect(twipsToPx(left, tpp), twipsToPx(top, tpp), twipsToPx(width, tpp),
                 twipsToPx(height, tpp));
}
