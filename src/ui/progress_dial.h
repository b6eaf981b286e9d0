#pragma once

#include <QColor>
#include <QRectF>
#include <QtGlobal>
#include <optional>

class QPainter;

// What the dial keeps from one processed second to the next, for the program's whole life: it is
// not reset at START.
struct DialMemory
{
    qint32 lastSegment = 0; // segment index of the last processed second, drawn or not
    bool flagDrawn = false; // a segment has been drawn since the face was last cleared
};

// The larger of the two.
double MaxVal(double a, double b);

// One ellipse operation of the old drawing model. Lengths are twips on the face, angles radians
// counter-clockwise from 3 o'clock (negative: the radius to that end of the arc is drawn too),
// the line width is in pixels.
struct EllipseFigure
{
    double x = 0; // centre
    double y = 0;
    double radius = 0;
    double aspect = 1;     // height / width
    double halfWidth = 0;  // what radius and aspect make of the ellipse
    double halfHeight = 0; //
    QColor outline;
    std::optional<QColor> fill; // none: transparent
    int lineWidth = 1;
    std::optional<double> start; // both angles or none
    std::optional<double> end;

    // The semi-axes: r across and r x k down when k is below 1, else r down and r / k across.
    static EllipseFigure make(double x, double y, double radius, double aspect);
};

// The sizes the dial step reads, in twips: the window, the hub carrier, and one pixel across.
struct DialFace
{
    double W = 0;
    double H = 0;
    double sW = 0;
    double sH = 0;
    double tppx = 15;
};

// Everything one dial step decides, before anything is painted.
struct DialPlan
{
    qint32 segmentCount = 0; // n
    qint32 segment = 0;      // s, -1 early in a first interval above 36 seconds
    double start = 0;        // the segment's angles
    double end = 0;
    bool clear = false;                 // the face is cleared and the ring drawn
    std::optional<EllipseFigure> ring;  // with clear
    std::optional<EllipseFigure> slice; // the segment, when one is drawn
    std::optional<EllipseFigure> hub;   // drawn after the segment
};

// The dial step for one processed second: decides the clearing, the segment and the figures,
// and updates the memory as drawing them would.
DialPlan planDialStep(DialMemory &memory, qint32 elapsedSec, qint32 intervalSec,
                      const DialFace &face);

// Draws one figure: the whole ellipse, or for two negative angles the closed pie slice, filled
// like the ellipse; otherwise the arc with the radii of its negative ends. The painter works in
// pixels; tpp converts the figure's twips.
void Circle(QPainter &painter, const EllipseFigure &figure, double tpp);

// The pixels a figure can touch, its line included.
QRectF figureBoundsPx(const EllipseFigure &figure, double tpp);
