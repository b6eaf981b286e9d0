/*
 * Works out where the progress window goes and how its face is divided, in twips except for the
 * region's pixel size. layoutProgress takes size and place from the mode, moves only the shown
 * place when the window's centre is off every available area, then has layoutFace derive the rest
 * from width and height. The shared ProgressState is written only in modes 2 and 3 while
 * flagCenter is set.
 */
#include "progress_layout.h"

#include "engine/number_text.h"
#include "progress_state.h"

#include <algorithm>

namespace {

qint32 whole(double v)
{
    return qint32(nearestEven(v));
}

bool onSomeScreen(const QPointF &p, const QList<QRectF> &areas)
{
    // Right and bottom edges are left out, so a point on the border of two adjoining areas counts
    // for one of them only.
    return std::any_of(areas.begin(), areas.end(), [&p](const QRectF &a) {
        return p.x() >= a.left() && p.x() < a.right() && p.y() >= a.top() && p.y() < a.bottom();
    });
}

// The nearest start of a span of `size` inside [low, low + room); the low end when it is bigger.
float into(float value, float size, double low, double room)
{
    const double high = low + room - size;
    // std::clamp needs low <= high, so a span bigger than the room ends here. Otherwise, with low
    // 0, room 1000 and size 300, a value of 900 becomes 700.
    if (high < low)
        return float(low);
    return float(std::clamp(double(value), low, high));
}

} // namespace

void layoutFace(ProgressLayout &l, double tppX, double tppY)
{
    const double W = l.width;
    const double H = l.height;
    l.shapeWidth = float(W / 3);
    l.shapeHeight = float(H / 3);
    l.shapeLeft = float(whole(W - l.shapeWidth) / 2);
    l.shapeTop = float(whole(H - l.shapeHeight) / 2);
    l.bellLeft = float(whole(W) / 2 - whole(bellSize) / 2);
    l.bellTop = float(whole(H) / 2 - whole(bellSize) / 2);
    // Twips per pixel that round to 0 count as 1, which avoids a division by zero. A width of 3210
    // at 15 gives 214 pixels.
    l.regionPx = QSize(whole(W) / std::max(1, whole(tppX)), whole(H) / std::max(1, whole(tppY)));
}

ProgressLayout layoutProgress(qint16 mode, ProgressState &state, float centerX, float centerY,
                              const ScreenTwips &chosen, const QList<QRectF> &availableAreas,
                              float maximisedWidth, float maximisedHeight, double tppX, double tppY)
{
    ProgressLayout l;
    const QRectF screen = chosen.geometry;
    if (mode == 1) {
        l.maximised = true;
        l.left = float(chosen.available.left());
        l.top = float(chosen.available.top());
        l.width = maximisedWidth;
        l.height = maximisedHeight;
    } else if (mode == 2 || mode == 3) {
        const qint32 divisor = mode == 2 ? 2 : 4;
        l.width = float(whole(screen.width()) / divisor);
        l.height = float(whole(screen.height()) / divisor);
        // Stored so that later calls with flagCenter false reuse the place: centerX 10000 and
        // width 9600 store 5200.
        if (state.flagCenter) {
            state.progressLeft = float(double(centerX) - double(whole(l.width) / 2));
            state.progressTop = float(double(centerY) - double(whole(l.height) / 2));
        }
        l.left = state.progressLeft;
        l.top = state.progressTop;
    } else {
        l.width = progressDesignSize;
        l.height = progressDesignSize;
        l.left = float(screen.left() + whole(screen.width() - progressDesignSize) / 2);
        l.top = float(screen.top() + whole(screen.height() - progressDesignSize) / 2);
    }
    l.shownLeft = l.left;
    l.shownTop = l.top;
    const QPointF centre(double(l.left) + l.width / 2.0, double(l.top) + l.height / 2.0);
    // Only the centre is tested, so a window that hangs partly over an edge keeps its place.
    if (!l.maximised && !onSomeScreen(centre, availableAreas)) {
        const QRectF &a = chosen.available;
        l.shownLeft = into(l.left, l.width, a.left(), a.width());
        l.shownTop = into(l.top, l.height, a.top(), a.height());
    }
    layoutFace(l, tppX, tppY);
    return l;
}
