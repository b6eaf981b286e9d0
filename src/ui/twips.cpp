/*
 * Supplies the screen's twips-per-pixel ratio and the arithmetic that sizes and centres windows;
 * centredTopLeft passes each axis's difference through centredOffset.
 */
#include "twips.h"

#include "engine/number_text.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <limits>

double twipsPerPixel()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || screen->logicalDotsPerInch() <= 0)
        return 15.0;
    return 1440.0 / screen->logicalDotsPerInch();
}

qint32 centredOffset(double differenceTwips)
{
    constexpr double low = std::numeric_limits<qint32>::min();
    constexpr double high = std::numeric_limits<qint32>::max();
    // Clamped before the cast, because converting an out-of-range double to qint32 is undefined. A
    // difference of -5 stays -5 here and halves to -2.
    const double whole = std::clamp(nearestEven(differenceTwips), low, high);
    return qint32(whole) / 2;
}

int expandedOuterHeight(int collapsedOuterHeight, int heightShowingPanel)
{
    const int scaled = int(std::lround(collapsedOuterHeight * 2.5));
    return std::max(scaled, heightShowingPanel);
}

QPoint centredTopLeft(QSize screenPx, QSize windowPx, double tpp)
{
    return QPoint(centredOffset(screenPx.width() * tpp - windowPx.width() * tpp),
                  centredOffset(screenPx.height() * tpp - windowPx.height() * tpp));
}
