#include "ui/progress_dial.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

constexpr double pi = 3.14159265359;

// Mode 2 on a 1024 x 768 screen at 15 twips per pixel, and the square design window.
const DialFace halfScreen{7680, 5760, 2560, 1920, 15};
const DialFace square{3210, 3210, 3210.0f / 3, 3210.0f / 3, 15};

// What one processed second did to the face.
struct Step
{
    int second;
    bool clears;
    std::optional<int> drawn; // the segment drawn, none when nothing is
};

std::vector<Step> run(DialMemory &memory, int interval, int seconds)
{
    std::vector<Step> steps;
    for (int e = 1; e <= seconds; ++e) {
        const DialPlan plan = planDialStep(memory, e, interval, halfScreen);
        steps.push_back(
            {e, plan.clear, plan.slice ? std::optional<int>(plan.segment) : std::nullopt});
    }
    return steps;
}

std::string describe(const std::optional<int> &drawn)
{
    return drawn ? std::to_string(*drawn) : std::string("nothing");
}

TEST(DialStep, CourseOfAnIntervalSecondBySecond)
{
    const std::nullopt_t none = std::nullopt;
    struct Case
    {
        int interval;
        std::vector<Step> expected; // checked at these seconds of one run
    };
    const std::vector<Case> cases = {
        {10,
         {{1, true, 0},
          {2, false, 1},
          {8, false, 7},
          {9, false, 8},
          {10, false, 9},
          {11, true, 0},
          {12, false, 1},
          {20, false, 9},
          {21, true, 0}}},
        {3, {{1, true, 0}, {2, false, 1}, {3, false, 2}, {4, true, 0}}},
        {60,
         {{1, true, none},
          {2, true, 0},
          {3, true, 0},
          {4, false, 1},
          {5, false, none},
          {6, false, 2},
          {59, false, 34},
          {60, false, 35},
          {61, false, none},
          {62, true, 0},
          {63, true, 0},
          {64, false, 1}}},
        {37, {{1, true, none}, {36, false, 33}, {37, false, 35}, {38, false, none}}},
    };
    for (const Case &c : cases) {
        DialMemory memory;
        const std::vector<Step> steps = run(memory, c.interval, 70);
        for (const Step &want : c.expected) {
            const Step &got = steps[size_t(want.second - 1)];
            EXPECT_EQ(got.clears, want.clears)
                << "interval " << c.interval << " second " << want.second;
            EXPECT_EQ(describe(got.drawn), describe(want.drawn))
                << "interval " << c.interval << " second " << want.second;
        }
    }
}

TEST(DialStep, SegmentIndicesOfIntervalsSixtyAndSeventyTwo)
{
    struct Case
    {
        int interval;
        std::vector<int> indices; // seconds 1, 2, 3, ...
    };
    const std::vector<Case> cases = {
        {60, {-1, 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 6, 6, 7, 7, 8, 9, 9, 10, 10, 11}},
        // Ties go to the even neighbour: -0.5, 0, 0.5 give 0; 1.5, 2, 2.5 give 2; 3.5 gives 4.
        {72, {-1, 0, 0, 0, 1, 2, 2, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        DialMemory memory;
        for (size_t i = 0; i < c.indices.size(); ++i) {
            const DialPlan plan = planDialStep(memory, qint32(i + 1), c.interval, halfScreen);
            EXPECT_EQ(plan.segment, c.indices[i])
                << "interval " << c.interval << " second " << i + 1;
        }
    }
    // The interval's end is always the last segment; the next second stays on it.
    DialMemory memory;
    for (int e : {60, 61, 120, 121})
        EXPECT_EQ(planDialStep(memory, e, 60, halfScreen).segment, 35) << e;
}

TEST(DialStep, EverySegmentIsDrawnFromIntervalFortyEightOn)
{
    for (int interval : {36, 37, 40, 47, 48, 60, 100}) {
        DialMemory memory;
        std::vector<bool> drawn(36, false);
        // The second interval of a run: no first-interval -1 seconds.
        for (int e = interval + 1; e <= 2 * interval; ++e) {
            const DialPlan plan = planDialStep(memory, e, interval, halfScreen);
            if (plan.slice)
                drawn[size_t(plan.segment)] = true;
        }
        const int n = std::min(interval, 36);
        for (int s = 0; s < n; ++s) {
            const bool expected = !(interval >= 37 && interval <= 47 && s == 34);
            EXPECT_EQ(drawn[size_t(s)], expected) << "interval " << interval << " segment " << s;
        }
    }
}

TEST(DialStep, ColoursAreGreenWithTheLastThreeRed)
{
    const QColor green(0, 255, 0), red(255, 0, 0);
    for (int interval : {3, 4, 10, 36, 60}) {
        DialMemory memory;
        for (int e = 1; e <= interval; ++e) {
            const DialPlan plan = planDialStep(memory, e, interval, halfScreen);
            if (!plan.slice)
                continue;
            const bool last3 = plan.segmentCount - plan.segment <= 3;
            EXPECT_EQ(*plan.slice->fill, last3 ? red : green)
                << "interval " << interval << " segment " << plan.segment;
            EXPECT_EQ(*plan.hub->fill, QColor(0, 0, 0));
        }
    }
    DialMemory memory;
    EXPECT_EQ(*planDialStep(memory, 1, 4, halfScreen).slice->fill, green); // interval 4: 0 green
    EXPECT_EQ(*planDialStep(memory, 2, 4, halfScreen).slice->fill, red);
    EXPECT_EQ(*planDialStep(memory, 1, 3, halfScreen).slice->fill, red); // interval 3: all red
}

TEST(DialStep, FiguresOfTheTwoWindowSizes)
{
    struct Expected
    {
        double cx, cy, radius, aspect, halfWidth, halfHeight;
        int line;
        bool filled;
    };
    struct Case
    {
        const char *name;
        DialFace face;
        Expected ring, slice, hub;
    };
    // Each figure as cx, cy, radius, aspect, halfWidth, halfHeight, line, filled.
    const Case cases[] = {
        {.name = "7680 x 5760",
         .face = halfScreen,
         .ring = {3840, 2880, 3840, 0.75, 3840, 2880, 3, false},
         .slice = {3840, 2880, 3825, 0.75, 3825, 2868.75, 2, true},
         .hub = {3840, 2880, 1280, 0.75, 1280, 960, 2, true}},
        {.name = "3210 x 3210",
         .face = square,
         .ring = {1605, 1605, 1605, 1, 1605, 1605, 3, false},
         .slice = {1605, 1605, 1605, 1, 1605, 1605, 2, true},
         .hub = {1605, 1605, 535, 1, 535, 535, 2, true}},
    };
    const auto check = [](const char *what, const char *name, const EllipseFigure &f,
                          const Expected &e) {
        SCOPED_TRACE(std::string(name) + " " + what);
        EXPECT_DOUBLE_EQ(f.x, e.cx);
        EXPECT_DOUBLE_EQ(f.y, e.cy);
        EXPECT_DOUBLE_EQ(f.radius, e.radius);
        EXPECT_NEAR(f.aspect, e.aspect, 1e-6);
        EXPECT_NEAR(f.halfWidth, e.halfWidth, 1e-3);
        EXPECT_NEAR(f.halfHeight, e.halfHeight, 1e-3);
        EXPECT_EQ(f.lineWidth, e.line);
        EXPECT_EQ(f.fill.has_value(), e.filled);
        EXPECT_EQ(f.outline, QColor(255, 255, 255));
    };
    for (const Case &c : cases) {
        DialMemory memory;
        const DialPlan plan = planDialStep(memory, 1, 10, c.face);
        ASSERT_TRUE(plan.ring && plan.slice && plan.hub) << c.name;
        check("ring", c.name, *plan.ring, c.ring);
        check("segment", c.name, *plan.slice, c.slice);
        check("hub", c.name, *plan.hub, c.hub);
        EXPECT_FALSE(plan.ring->start.has_value());
        EXPECT_FALSE(plan.hub->start.has_value());
    }
}

TEST(DialStep, SegmentAnglesRunClockwiseFromTwelve)
{
    for (int n : {3, 4, 10, 36}) {
        DialMemory memory;
        for (int s = 0; s < n; ++s) {
            // Interval n: second s + 1 draws segment s.
            const DialPlan plan = planDialStep(memory, s + 1, n, halfScreen);
            ASSERT_EQ(plan.segment, s);
            EXPECT_LT(plan.start, 0);
            EXPECT_LT(plan.end, 0);
            EXPECT_GE(plan.start, -2 * pi);
            EXPECT_GE(plan.end, -2 * pi);
            // Counter-clockwise from 90 - (s + 1) x 360 / n to 90 - s x 360 / n degrees.
            const auto deg = [](double a) { return std::fmod(a * 180 / pi + 720, 360.0); };
            EXPECT_NEAR(deg(std::abs(plan.start)), deg((90.0 - (s + 1) * 360.0 / n) * pi / 180),
                        1e-6)
                << n << " " << s;
            EXPECT_NEAR(deg(std::abs(plan.end)), deg((90.0 - s * 360.0 / n) * pi / 180), 1e-6)
                << n << " " << s;
        }
    }
}

TEST(DialStep, MemoryCarriesOverFromOneRunToTheNext)
{
    // A first run with interval 60 stopped after second 5: segment 1 drawn at second 4 and
    // still the index at second 5, which drew nothing.
    DialMemory memory;
    for (int e = 1; e <= 5; ++e)
        planDialStep(memory, e, 60, halfScreen);
    EXPECT_EQ(memory.lastSegment, 1);
    EXPECT_TRUE(memory.flagDrawn);

    // A second run with interval 72 goes on from there: its second 5 also has index 1, and a
    // segment already drawn since the last clearing is not drawn again...
    EXPECT_FALSE(planDialStep(memory, 5, 72, halfScreen).slice);
    // ...but its first second clears the face and so resets the memory.
    const DialPlan first = planDialStep(memory, 1, 72, halfScreen);
    EXPECT_TRUE(first.clear);
    EXPECT_FALSE(first.slice);
    EXPECT_EQ(memory.lastSegment, -1);
    EXPECT_FALSE(memory.flagDrawn);
    const DialPlan second = planDialStep(memory, 2, 72, halfScreen);
    EXPECT_TRUE(second.clear);
    EXPECT_TRUE(second.slice);
    EXPECT_TRUE(memory.flagDrawn);
}

// The painter draws what it is given: sample the face after seconds 1 to 8 of interval 10.
TEST(DialPainting, SegmentsRingHubAndFaceHaveTheirColours)
{
    const double tpp = 15;
    QImage face(512, 384, QImage::Format_RGB32);
    face.fill(Qt::black);
    DialMemory memory;
    {
        QPainter p(&face);
        p.setRenderHint(QPainter::Antialiasing);
        for (int e = 1; e <= 8; ++e) {
            const DialPlan plan = planDialStep(memory, e, 10, halfScreen);
            if (plan.clear) {
                face.fill(Qt::black);
                Circle(p, *plan.ring, tpp);
            }
            if (plan.slice) {
                Circle(p, *plan.slice, tpp);
                Circle(p, *plan.hub, tpp);
            }
        }
    }
    const QPointF centre(256, 192);
    // A point in the middle of segment s: half-way round it, between the hub and the rim.
    const auto middle = [&](int s) {
        const double a = (90.0 - (s + 0.5) * 36.0) * pi / 180;
        return QPoint(int(centre.x() + 0.65 * 255 * std::cos(a)),
                      int(centre.y() - 0.65 * 191.25 * std::sin(a)));
    };
    for (int s = 0; s < 7; ++s)
        EXPECT_EQ(face.pixelColor(middle(s)), QColor(0, 255, 0)) << "segment " << s;
    EXPECT_EQ(face.pixelColor(middle(7)), QColor(255, 0, 0)) << "segment 7";
    for (int s : {8, 9})
        EXPECT_EQ(face.pixelColor(middle(s)), QColor(0, 0, 0)) << "segment " << s << " is empty";
    EXPECT_EQ(face.pixelColor(centre.toPoint()), QColor(0, 0, 0)) << "hub";
    EXPECT_EQ(face.pixelColor(QPoint(256 + 40, 192)), QColor(0, 0, 0)) << "inside the hub";
    EXPECT_EQ(face.pixelColor(QPoint(3, 3)), QColor(0, 0, 0)) << "face outside the ring";
    // The ring where no segment covers it yet (segment 9, left of 12 o'clock).
    const double a = 108 * pi / 180;
    const QColor ring = face.pixelColor(QPoint(int(std::lround(256 + 256 * std::cos(a))),
                                               int(std::lround(192 - 192 * std::sin(a)))));
    EXPECT_GT(ring.red(), 180);
    EXPECT_EQ(ring.red(), ring.green());
    EXPECT_EQ(ring.red(), ring.blue());
    // A white spoke between segments 0 and 1.
    const double spoke = (90.0 - 36.0) * pi / 180;
    const QColor line =
        face.pixelColor(QPoint(int(std::lround(256 + 150 * std::cos(spoke))),
                               int(std::lround(192 - 150 * 0.75 * std::sin(spoke)))));
    EXPECT_GT(line.blue(), 100) << "spoke";
}

} // namespace

namespace {

// A step repaints only the rectangle around what it drew: every pixel a figure paints must lie
// inside it, or the window would show a stale face there.
TEST(DialPainting, EachFigureStaysInsideTheRectangleRepaintedForIt)
{
    const double tpp = 15;
    for (int n : {3, 10, 36}) {
        DialMemory memory;
        for (int s = 0; s < n; ++s) {
            const DialPlan plan = planDialStep(memory, s + 1, n, halfScreen);
            for (const std::optional<EllipseFigure> &f : {plan.ring, plan.slice, plan.hub}) {
                if (!f)
                    continue;
                QImage face(512, 384, QImage::Format_RGB32);
                face.fill(Qt::black);
                QPainter p(&face);
                p.setRenderHint(QPainter::Antialiasing);
                Circle(p, *f, tpp);
                p.end();
                const QRect bounds = figureBoundsPx(*f, tpp).toAlignedRect();
                int outside = 0;
                for (int y = 0; y < face.height(); ++y) {
                    for (int x = 0; x < face.width(); ++x) {
                        if (face.pixel(x, y) != qRgb(0, 0, 0) && !bounds.contains(x, y))
                            ++outside;
                    }
                }
                EXPECT_EQ(outside, 0) << "n " << n << " segment " << s;
            }
        }
    }
}

} // namespace

namespace {

// A slice's outline is drawn in parts (two radii and the arc, with round caps) because stroking
// the closed outline with smooth edges costs far more: the parts must make the same picture as
// the closed outline with round joins, for thin and narrow slices, near 12 o'clock and across 0°.
TEST(DialPainting, ASliceOutlineDrawnInPartsLooksLikeTheClosedOutline)
{
    const double tpp = 15;
    struct Case
    {
        int interval;
        int second;
    } cases[] = {{3, 1}, {10, 4}, {36, 9}, {36, 35}, {60, 60}};
    for (const Case &c : cases) {
        DialMemory memory;
        DialPlan plan;
        for (int s = 1; s <= c.second; ++s)
            plan = planDialStep(memory, s, c.interval, halfScreen);
        ASSERT_TRUE(plan.slice) << c.interval << "/" << c.second;
        const EllipseFigure &f = *plan.slice;
        const QRectF box((f.x - f.halfWidth) / tpp, (f.y - f.halfHeight) / tpp,
                         2 * f.halfWidth / tpp, 2 * f.halfHeight / tpp);
        const double from = std::abs(*f.start) * 180 / pi;
        double span = std::abs(*f.end) * 180 / pi - from;
        if (span < 0)
            span += 360;

        QImage parts(512, 384, QImage::Format_RGB32);
        parts.fill(Qt::black);
        QImage closed = parts;
        {
            QPainter p(&parts);
            p.setRenderHint(QPainter::Antialiasing);
            Circle(p, f, tpp);
        }
        {
            QPainter p(&closed);
            p.setRenderHint(QPainter::Antialiasing);
            QPen pen(f.outline, f.lineWidth);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(*f.fill);
            p.drawPie(box, int(std::lround(from * 16)), int(std::lround(span * 16)));
        }
        int painted = 0;
        int differ = 0;
        for (int y = 0; y < parts.height(); ++y) {
            for (int x = 0; x < parts.width(); ++x) {
                const QColor a = closed.pixelColor(x, y);
                const QColor b = parts.pixelColor(x, y);
                painted += a != QColor(Qt::black);
                differ += std::abs(a.red() - b.red()) > 96 ||
                          std::abs(a.green() - b.green()) > 96 ||
                          std::abs(a.blue() - b.blue()) > 96;
            }
        }
        ASSERT_GT(painted, 100) << c.interval << "/" << c.second;
        EXPECT_LT(differ, painted / 50 + 4)
            << c.interval << "/" << c.second << ": " << differ << " of " << painted;
    }
}

} // namespace
