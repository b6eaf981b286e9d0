/*
 * Plans and paints a dial that fills clockwise from 12 o'clock, one segment after another over
 * each interval. planDialStep turns the elapsed second into a segment and returns figures in twips
 * without painting; Circle draws one such figure, and figureBoundsPx gives the pixels it can
 * touch. DialMemory carries the last segment from call to call, so the seconds have to pass
 * through planDialStep in order.
 */
#include "progress_dial.h"

#include "engine/number_text.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

constexpr double pi = 3.14159265359;
constexpr double twoPi = 6.28318530718;

const QColor white(255, 255, 255);
const QColor green(0, 255, 0);
const QColor red(255, 0, 0);
const QColor black(0, 0, 0);

// nearest(v) div 2, as whole numbers.
qint32 halfOf(double v)
{
    return qint32(nearestEven(v)) / 2;
}

double degrees(double radians)
{
    return radians * 180.0 / pi;
}

} // namespace

double MaxVal(double a, double b)
{
    return a > b ? a : b;
}

EllipseFigure EllipseFigure::make(double x, double y, double radius, double aspect)
{
    EllipseFigure f;
    f.x = x;
    f.y = y;
    f.radius = radius;
    f.aspect = aspect;
    // The radius is the longer semi-axis either way: with radius 100, aspect 0.5 gives 100 across
    // and 50 down, aspect 2 gives 50 across and 100 down.
    if (aspect < 1) {
        f.halfWidth = radius;
        f.halfHeight = radius * aspect;
    } else {
        f.halfHeight = radius;
        f.halfWidth = radius / aspect;
    }
    return f;
}

DialPlan planDialStep(DialMemory &memory, qint32 elapsedSec, qint32 intervalSec,
                      const DialFace &face)
{
    DialPlan plan;
    if (intervalSec <= 0)
        return plan; // a run always has 3 or more; nothing sensible to draw otherwise
    const qint32 n = intervalSec <= 36 ? intervalSec : 36;
    plan.segmentCount = n;

    qint32 s = 0;
    if (intervalSec <= 36) {
        s = (elapsedSec - 1) % intervalSec;
    } else if (elapsedSec % intervalSec == 0) {
        // The formula below gives only 34 at second 60 of 60, so the end of an interval takes the
        // last segment directly. At second 61 the formula gives 35, which the memory keeps from
        // being drawn twice.
        s = 35;
    } else {
        const double v = double(elapsedSec - 1) / double(intervalSec) * 36.0 - 1.0;
        s = qint32(nearestEven(v)) % 36;
    }
    plan.segment = s;

    const double W = face.W;
    const double H = face.H;
    if (s <= 0) {
        plan.clear = true;
        EllipseFigure ring = EllipseFigure::make(W / 2, halfOf(H), MaxVal(halfOf(W), H / 2), H / W);
        ring.outline = white;
        ring.lineWidth = 3;
        plan.ring = ring;
        // With an interval of 100, s is 0 at seconds 3, 4 and 5. Each of them clears the face, so
        // each must be free to draw the slice again.
        memory.flagDrawn = false;
    }

    double start = double(n - s - 1) * (-2) * pi / n - pi / 2;
    double end = double(n - s) * (-2) * pi / n - pi / 2;
    // A turn is added only below -twoPi, so the angles stay negative, as Circle needs for a closed
    // slice. With n 10 and s 0, -414 and -450 degrees become -54 and -90, the slice just right of
    // 12 o'clock.
    if (start < -twoPi)
        start += twoPi;
    if (end < -twoPi)
        end += twoPi;
    plan.start = start;
    plan.end = end;

    // Above 36 seconds a segment lasts longer than one second: with 100 the first is drawn at
    // second 3, as 100 / 36 is 2.78.
    const bool tooEarly = double(intervalSec) / n > elapsedSec;
    const bool alreadyDrawn = memory.flagDrawn && s == memory.lastSegment;
    if (!tooEarly && !alreadyDrawn) {
        const double cx = halfOf(W);
        const double cy = halfOf(H);
        EllipseFigure slice =
            EllipseFigure::make(cx, cy, MaxVal(halfOf(W) - face.tppx, halfOf(H)), H / W);
        slice.outline = white;
        slice.lineWidth = 2;
        slice.fill = n - s <= 3 ? red : green;
        slice.start = start;
        slice.end = end;
        plan.slice = slice;

        EllipseFigure hub = EllipseFigure::make(cx, cy, MaxVal(halfOf(face.sW), halfOf(face.sH)),
                                                face.sH / face.sW);
        hub.outline = white;
        hub.lineWidth = 2;
        hub.fill = black;
        plan.hub = hub;
        memory.flagDrawn = true;
    }
    // Kept even when nothing was drawn, which is why alreadyDrawn also asks for flagDrawn.
    memory.lastSegment = s;
    return plan;
}

void Circle(QPainter &painter, const EllipseFigure &f, double tpp)
{
    const QRectF box((f.x - f.halfWidth) / tpp, (f.y - f.halfHeight) / tpp, 2 * f.halfWidth / tpp,
                     2 * f.halfHeight / tpp);
    QPen pen(f.outline, f.lineWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(f.fill ? QBrush(*f.fill) : QBrush(Qt::NoBrush));
    if (!f.start || !f.end) {
        painter.drawEllipse(box);
        return;
    }
    // Counter-clockwise from |start| to |end|.
    const double from = degrees(std::abs(*f.start));
    double span = degrees(std::abs(*f.end)) - from;
    // A slice can cross 3 o'clock: from 342 to 18 degrees gives -324, which becomes 36.
    if (span < 0)
        span += 360;
    if (*f.start < 0 && *f.end < 0) {
        // Qt takes these angles in sixteenths of a degree. The radii below use the same rounded
        // values, so they meet the ends of the arc.
        const int a = int(std::lround(from * 16));
        const int s = int(std::lround(span * 16));
        // A closed slice. Its outline is drawn as the two radii and the arc: the same line as
        // the closed outline, but with smooth edges stroking the closed path (or lines with
        // round caps) costs several times as much, every second of a run. The corners lie
        // under the hub and on the ring.
        painter.setPen(Qt::NoPen);
        painter.drawPie(box, a, s);
        QPen edge = pen;
        edge.setCapStyle(Qt::SquareCap);
        painter.setPen(edge);
        painter.setBrush(Qt::NoBrush);
        QPainterPath ends;
        ends.arcMoveTo(box, a / 16.0);
        const QPointF first = ends.currentPosition();
        ends.arcMoveTo(box, (a + s) / 16.0);
        const QPointF last = ends.currentPosition();
        painter.drawLine(box.center(), first);
        painter.drawLine(box.center(), last);
        painter.drawArc(box, a, s);
        return;
    }
    QPainterPath arc;
    const QPointF centre = box.center();
    // arcTo draws a line from the current point to the start of the arc, so beginning at the
    // centre makes that line the radius.
    if (*f.start < 0)
        arc.moveTo(centre);
    else
        arc.arcMoveTo(box, from);
    arc.arcTo(box, from, span);
    if (*f.end < 0)
        arc.lineTo(centre);
    // A brush would fill the open path as if it were closed.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arc);
}

QRectF figureBoundsPx(const EllipseFigure &f, double tpp)
{
    const double margin = f.lineWidth + 1;
    const double cx = f.x / tpp;
    const double cy = f.y / tpp;
    const double rx = f.halfWidth / tpp;
    const double ry = f.halfHeight / tpp;
    QRectF box(cx - rx, cy - ry, 2 * rx, 2 * ry);
    if (f.start && f.end) {
        // A slice: its centre, its two ends and the axis points the arc passes.
        const double from = degrees(std::abs(*f.start));
        double span = degrees(std::abs(*f.end)) - from;
        if (span < 0)
            span += 360;
        const auto at = [&](double deg) {
            const double a = deg * pi / 180;
            return QPointF(cx + rx * std::cos(a), cy - ry * std::sin(a));
        };
        QPolygonF points{QPointF(cx, cy), at(from), at(from + span)};
        // Runs past 360 because from + span can: a slice from 342 to 378 degrees has its rightmost
        // point at 360.
        for (double axis = 0; axis < 720; axis += 90) {
            if (axis > from && axis < from + span)
                points << at(axis);
        }
        box = points.boundingRect();
    }
    return box.adjusted(-margin, -margin, margin, margin);
}
