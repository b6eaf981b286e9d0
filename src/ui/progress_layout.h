#pragma once

#include <QList>
#include <QRectF>
#include <QSize>
#include <QtGlobal>

struct ProgressState;

// A screen in desktop twips: its whole area and the part windows may use.
struct ScreenTwips
{
    QRectF geometry;
    QRectF available;
};

// Where the progress window goes and what lies on it. Lengths are single-precision twips as the
// window keeps them; the window and the screens are in desktop coordinates, the hub carrier and
// the bell in the window's own.
struct ProgressLayout
{
    bool maximised = false;
    float left = 0; // Left, Top, Width, Height of the window
    float top = 0;
    float width = 0;
    float height = 0;
    float shownLeft = 0; // where it is shown: the same unless it would be off every screen
    float shownTop = 0;
    float shapeLeft = 0; // shapeEllip
    float shapeTop = 0;
    float shapeWidth = 0;
    float shapeHeight = 0;
    float bellLeft = 0; // imgBell
    float bellTop = 0;
    QSize regionPx; // the ellipse's bounding rectangle, in pixels
};

// The design size of the window and of the bell, in twips.
constexpr float progressDesignSize = 3210;
constexpr float bellSize = 480;

// The layout of the progress window for its mode on the chosen screen. Modes 2 and 3 centre it on
// (centerX, centerY) while flagCenter is true, storing that place in progressLeft/progressTop,
// and otherwise put it at the stored place; mode 1 takes the maximised size it is given; any other
// mode keeps the design size in the middle of the screen. A window whose centre would be on no
// screen's available area is shown at the nearest place inside the chosen screen's instead,
// without touching the stored place.
ProgressLayout layoutProgress(qint16 mode, ProgressState &state, float centerX, float centerY,
                              const ScreenTwips &chosen, const QList<QRectF> &availableAreas,
                              float maximisedWidth, float maximisedHeight, double tppX,
                              double tppY);

// The hub carrier, the bell and the region for a window of the given size.
void layoutFace(ProgressLayout &layout, double tppX, double tppY);
