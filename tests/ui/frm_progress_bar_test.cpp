/*
 * Tests the window that shows a run as a dial: where it appears, which input brings the main
 * window back, how its bell blinks, what is drawn each second and what remains after it closes. A
 * test chooses a mode, presses START and steps the clock by hand, one timer pass at a time. The
 * progress window lives from START until STOP or a close, whereas its stored position and the dial
 * memory outlast it and carry over into the next run. Anything wanted from the window after that
 * has to be copied while it still exists.
 */
#include "engine/clock.h"
#include "engine/timer_state.h"
#include "recording_sound_devices.h"
#include "shown_main_window.h"
#include "sound/cue_table.h"
#include "ui/dialogs.h"
#include "ui/entry_pair.h"
#include "ui/frm_main.h"
#include "ui/frm_progress_bar.h"
#include "ui/progress_dial.h"
#include "ui/progress_state.h"

#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The main window over test devices with a progress mode chosen, ready for START.
class ProgressWindowTest : public ShownMainWindowTest
{
protected:
    void start(int mode)
    {
        // The mode has to be chosen before the click, since START decides by it whether a progress
        // window is made and of what size.
        window.ProgressItem_Click(mode);
        startMs = clock.nowMs();
        QTest::mouseClick(find<QPushButton>("cmdStart"), Qt::LeftButton);
    }
    void passAt(int second)
    {
        clock.set(startMs + qint64(second) * 1000);
        window.timerLoop().pass();
    }
    // Asked for anew at each use and not kept, because it is null before START, in mode 0 and
    // after STOP or a close.
    frmProgressBar *bar() const { return window.progressBar(); }
    bool mainRestored() const { return !window.isMinimized() && window.isVisible(); }

    // A press at the pixel (x, y) of the progress window, and its release.
    void press(Qt::MouseButton button, QPoint at)
    {
        QTest::mousePress(bar(), button, {}, at);
        // The press may have ended the window, and then there is nothing left to send the release
        // to.
        if (bar())
            QTest::mouseRelease(bar(), button, {}, at);
    }
    void minimiseMain()
    {
        window.showMinimized();
        ASSERT_TRUE(window.isMinimized());
    }

    qint64 startMs = 0;
};

TEST_F(ProgressWindowTest, StartShowsItCentredOnTheMainWindowAndMinimisesIt)
{
    // Read before START, which minimises the window; the expected centre is that of the frame as
    // it stood until then.
    const QRect outer = window.frameGeometry();
    const double tpp = window.twipsPerPixel();
    start(2);
    ASSERT_NE(bar(), nullptr);
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(bar()->windowFlags() & Qt::FramelessWindowHint);

    // The half is an integer division of whole twips. At 15 twips to the pixel a frame 297 wide is
    // 4455 twips, whose half counts as 2227, not 2227.5.
    EXPECT_FLOAT_EQ(timer.centerX, float(outer.x() * tpp + std::lround(outer.width() * tpp) / 2));
    EXPECT_FLOAT_EQ(timer.centerY, float(outer.y() * tpp + std::lround(outer.height() * tpp) / 2));
    const ProgressLayout &l = bar()->layout();
    const QRect screen = window.screen()->geometry();
    // Mode 2 takes half the screen's width: at 1280 pixels and 15 twips each, 19200 / 2 = 9600
    // twips.
    EXPECT_EQ(l.width, float(std::lround(screen.width() * tpp) / 2));
    EXPECT_EQ(progress.progressLeft, float(double(timer.centerX) - std::lround(l.width) / 2));
    EXPECT_EQ(progress.progressTop, float(double(timer.centerY) - std::lround(l.height) / 2));
    EXPECT_EQ(bar()->size(), l.regionPx);
    EXPECT_EQ(bar()->pos(), QPoint(qRound(l.shownLeft / tpp), qRound(l.shownTop / tpp)));
    EXPECT_TRUE(bar()->bellShown());
}

TEST_F(ProgressWindowTest, ModeNoneLeavesTheMainWindowAndTheCentreAlone)
{
    // A value that centring would overwrite, so finding it again after START shows that the centre
    // was not computed.
    timer.centerX = 123;
    start(0);
    EXPECT_EQ(bar(), nullptr);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(timer.centerX, 123);
    passAt(1);
    EXPECT_EQ(window.dialMemory().lastSegment, 0); // no dial step ran
    EXPECT_FALSE(window.dialMemory().flagDrawn);
}

TEST_F(ProgressWindowTest, PressesAndKeysThatBringTheMainWindowBack)
{
    start(3);
    ASSERT_NE(bar(), nullptr);
    const QRect bell = bar()->bellRectPx();
    const QPoint mid = bell.center();
    // One input and whether it should bring the main window back. The name goes into the failure
    // message, since all cases share one loop.
    struct Case
    {
        const char *name;
        std::function<void()> act;
        bool restores;
    };
    // right() and bottom() of a QRect are the last pixels inside it, so the outline on those sides
    // lies one further. For a bell at left 100 and 20 wide, right() is 119: presses at 100 and 120
    // drag, those at 101 and 119 restore.
    const std::vector<Case> cases = {
        {"right press far from the bell", [&] { press(Qt::RightButton, QPoint(5, 5)); }, true},
        {"middle press", [&] { press(Qt::MiddleButton, mid); }, false},
        {"character key", [&] { QTest::keyClick(bar(), Qt::Key_A); }, true},
        {"Shift alone", [&] { QTest::keyClick(bar(), Qt::Key_Shift); }, false},
        {"Alt alone", [&] { QTest::keyClick(bar(), Qt::Key_Alt); }, false},
        {"click on the shown bell", [&] { press(Qt::LeftButton, mid); }, true},
        // The bell's strict edges: a press on its outline drags, one pixel inside restores.
        {"left edge", [&] { press(Qt::LeftButton, QPoint(bell.left(), mid.y())); }, false},
        {"top edge", [&] { press(Qt::LeftButton, QPoint(mid.x(), bell.top())); }, false},
        {"right edge", [&] { press(Qt::LeftButton, QPoint(bell.right() + 1, mid.y())); }, false},
        {"bottom edge", [&] { press(Qt::LeftButton, QPoint(mid.x(), bell.bottom() + 1)); }, false},
        {"inside left", [&] { press(Qt::LeftButton, QPoint(bell.left() + 1, mid.y())); }, true},
        {"inside top", [&] { press(Qt::LeftButton, QPoint(mid.x(), bell.top() + 1)); }, true},
        {"inside right", [&] { press(Qt::LeftButton, QPoint(bell.right(), mid.y())); }, true},
        {"inside bottom", [&] { press(Qt::LeftButton, QPoint(mid.x(), bell.bottom())); }, true},
    };
    for (const Case &c : cases) {
        // Minimised again before each case, so a restore by the case before cannot pass for this
        // one's. The progress window stays open through all of them.
        minimiseMain();
        c.act();
        EXPECT_EQ(mainRestored(), c.restores) << c.name;
    }

    // With the bell hidden by its blink, a press inside its rectangle still restores.
    passAt(1);
    // The bell goes off at second 2, after being on at the start and at second 1.
    passAt(2);
    ASSERT_FALSE(bar()->bellShown());
    minimiseMain();
    press(Qt::LeftButton, mid);
    EXPECT_TRUE(mainRestored());
    EXPECT_TRUE(timer.flagTimer); // none of it stops the run
}

TEST_F(ProgressWindowTest, TheBellBlinksWithTheSecondsOnOnOffOn)
{
    start(2);
    ASSERT_NE(bar(), nullptr);
    EXPECT_TRUE(bar()->bellShown());
    // States after seconds 1 to 6. The bell is already on at START, so it shows for two seconds at
    // first and changes with each second from then on.
    const bool expected[] = {true, false, true, false, true, false};
    for (int s = 1; s <= 6; ++s) {
        passAt(s);
        EXPECT_EQ(bar()->bellShown(), expected[s - 1]) << "after second " << s;
    }
    // A second START begins again with the bell on for two seconds.
    boxes.answers = {true};
    // Stops the run after an even second, when the bell is off; the next run must not take over
    // that state.
    window.cmdStart_Click();
    start(2);
    passAt(1);
    EXPECT_TRUE(bar()->bellShown());
    passAt(2);
    EXPECT_FALSE(bar()->bellShown());
}

TEST_F(ProgressWindowTest, TheDialIsDrawnIntoTheFaceSecondBySecond)
{
    window.pitch().setNumber(10);
    start(2);
    ASSERT_NE(bar(), nullptr);
    // A reference to the image the window draws into, so later passes show through it without
    // asking again. It is good only while the window exists.
    const QImage &face = bar()->face();
    const QSize px = bar()->layout().regionPx;
    const QPointF centre(px.width() / 2.0, px.height() / 2.0);
    // The middle of segment s of 10, between the hub and the rim.
    const auto middle = [&](int s) {
        // Ten segments take 36 degrees each, clockwise from the top. Segment 0 has its middle at
        // 90 - 18 = 72 degrees and segment 1 at 36. The sine is subtracted below because y grows
        // downwards in the image.
        const double a = (90.0 - (s + 0.5) * 36.0) * M_PI / 180;
        return QPointF(centre.x() + 0.65 * (px.width() / 2.0) * std::cos(a),
                       centre.y() - 0.65 * (px.height() / 2.0) * std::sin(a));
    };
    const auto at = [&](QPointF p) {
        // Points are in logical pixels while pixelColor counts the image's own: at a ratio of 2,
        // the point (100, 50) is read at (200, 100).
        const qreal dpr = face.devicePixelRatio();
        return face.pixelColor((p * dpr).toPoint());
    };
    EXPECT_EQ(at(middle(0)), QColor(0, 0, 0)); // nothing before the first second
    passAt(1);
    EXPECT_EQ(at(middle(0)), QColor(0, 255, 0));
    EXPECT_EQ(at(middle(1)), QColor(0, 0, 0));
    for (int s = 2; s <= 9; ++s)
        passAt(s);
    // Second n fills segment n - 1: after second 9 the segments 0 to 8 are drawn, 0 to 6 in green,
    // and segment 9 is still black.
    EXPECT_EQ(at(middle(6)), QColor(0, 255, 0));
    EXPECT_EQ(at(middle(7)), QColor(255, 0, 0)); // the last three are red
    EXPECT_EQ(at(middle(8)), QColor(255, 0, 0));
    EXPECT_EQ(at(middle(9)), QColor(0, 0, 0));
    EXPECT_EQ(at(centre), QColor(0, 0, 0)); // the hub
    passAt(11);                             // a late pass: second 10 is skipped, 11 clears
    EXPECT_EQ(at(middle(0)), QColor(0, 255, 0));
    // Segment 8 was red before the late pass. Black now shows that the old turn was wiped even
    // though the pass for second 10 never came.
    EXPECT_EQ(at(middle(8)), QColor(0, 0, 0));
}

TEST_F(ProgressWindowTest, UnloadStoresThePositionAndTheMemoryLivesOn)
{
    window.pitch().setNumber(60);
    start(3);
    ASSERT_NE(bar(), nullptr);
    // A copy, not a reference: the layout is compared after STOP, when the window that held it is
    // gone.
    const ProgressLayout placed = bar()->layout();
    for (int s = 1; s <= 5; ++s)
        passAt(s);
    boxes.answers = {true};
    window.cmdStart_Click(); // STOP
    EXPECT_EQ(bar(), nullptr);
    // Not moved: the place in twips exactly as laid out, not read back from pixels.
    EXPECT_EQ(progress.progressLeft, placed.shownLeft);
    EXPECT_EQ(progress.progressTop, placed.shownTop);
    // The memory belongs to the main window, so it can still be read with the progress window
    // gone.
    EXPECT_EQ(window.dialMemory().lastSegment, 1);
    EXPECT_TRUE(window.dialMemory().flagDrawn);

    // Dragged somewhere: the new place is stored; the next START with flagCenter centres again.
    start(3);
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(window.dialMemory().lastSegment, 1); // not reset at START
    bar()->move(17, 29);
    // Taken from the window while it is open. At 15 twips to the pixel the place (17, 29) is
    // stored as 255 and 435 twips.
    const double tpp = bar()->twipsPerPixelX();
    boxes.answers = {true};
    window.cmdStart_Click();
    EXPECT_EQ(progress.progressLeft, float(17 * tpp));
    EXPECT_EQ(progress.progressTop, float(29 * tpp));
    start(3);
    // The dragged place was stored but is not used here: flagCenter is set on loading, so START
    // works out the centred place again.
    EXPECT_EQ(progress.progressLeft, placed.shownLeft);

    // Closing the main window unloads it too.
    window.close();
    EXPECT_EQ(bar(), nullptr);
    EXPECT_EQ(programEnds, 1);
}

TEST_F(ProgressWindowTest, ADragWithoutAWindowManagerMovesTheWindowWithTheMouse)
{
    start(3);
    ASSERT_NE(bar(), nullptr);
    const QPoint from = bar()->pos();
    // Pressed near the left edge at mid height, away from the bell, so that it begins a drag and
    // not a restore.
    QTest::mousePress(bar(), Qt::LeftButton, {}, QPoint(10, bar()->height() / 2));
    // A move event names no button of its own and lists the held one separately. From x 10 to 40,
    // and 25 down from the press, the window must follow by (30, 25).
    QMouseEvent move(QEvent::MouseMove, QPointF(40, bar()->height() / 2 + 25),
                     bar()->mapToGlobal(QPointF(40, bar()->height() / 2 + 25)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(bar(), &move);
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, QPoint(40, bar()->height() / 2 + 25));
    EXPECT_EQ(bar()->pos(), from + QPoint(30, 25));
    EXPECT_TRUE(window.isMinimized());
}

TEST_F(ProgressWindowTest, ClosedByTheWindowManagerItUnloadsAndTheRunGoesOn)
{
    window.pitch().setNumber(10);
    start(2);
    ASSERT_NE(bar(), nullptr);
    passAt(1);
    bar()->move(50, 60);
    // Needed after the close, when the window can no longer be asked.
    const double tpp = bar()->twipsPerPixelX();
    bar()->close();
    EXPECT_EQ(bar(), nullptr);
    EXPECT_TRUE(mainRestored());
    EXPECT_EQ(progress.progressLeft, float(50 * tpp));
    EXPECT_TRUE(timer.flagTimer);
    // A copy to compare with after the next pass, which must leave the dial memory alone once
    // there is no window to draw in.
    const DialMemory before = window.dialMemory();
    passAt(2);
    EXPECT_EQ(window.dialMemory().lastSegment, before.lastSegment); // nothing drawn
    boxes.answers = {true};
    window.cmdStart_Click();
    EXPECT_FALSE(timer.flagTimer);
    start(2); // and the next START shows it again
    EXPECT_NE(bar(), nullptr);
}

} // namespace

namespace {

// The face the window keeps is the dial as its figures draw it one after the other (the hub is
// laid over each slice from an image of its own): the same picture, step by step.
TEST_F(ProgressWindowTest, TheFaceIsTheDialsFiguresDrawnInTurn)
{
    window.pitch().setNumber(10);
    start(2);
    ASSERT_NE(bar(), nullptr);
    const ProgressLayout &l = bar()->layout();
    const double tpp = window.twipsPerPixel();
    // Built from the window's own layout, so both pictures use the same measures and a difference
    // can come from the drawing alone.
    const DialFace dialFace{l.width, l.height, l.shapeWidth, l.shapeHeight, tpp};
    const QImage &face = bar()->face();
    QImage expected(face.size(), QImage::Format_RGB32);
    // Set before painting, so that the painter scales logical coordinates as it does for the
    // window's face.
    expected.setDevicePixelRatio(face.devicePixelRatio());
    expected.fill(Qt::black);
    // Starts empty like the window's own memory and is handed to every step, so both go through
    // the same sequence.
    DialMemory memory;
    // 13 seconds run past the end of the 10 second interval, so the clearing and the first slices
    // of a new turn are compared too.
    for (int second = 1; second <= 13; ++second) {
        passAt(second);
        const DialPlan plan = planDialStep(memory, second, 10, dialFace);
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        // Clearing comes first, as it would wipe a slice drawn before it. The hub comes last,
        // covering the point of the slice at the centre.
        if (plan.clear) {
            p.fillRect(QRect(QPoint(0, 0), l.regionPx), Qt::black);
            Circle(p, *plan.ring, tpp);
        }
        if (plan.slice) {
            Circle(p, *plan.slice, tpp);
            Circle(p, *plan.hub, tpp);
        }
        p.end();
        int differ = 0;
        for (int y = 0; y < face.height(); ++y) {
            for (int x = 0; x < face.width(); ++x) {
                const QColor a = face.pixelColor(x, y);
                const QColor b = expected.pixelColor(x, y);
                // Counts a pixel when a colour channel is more than 4 off, which leaves room for
                // rounding in smoothed edges: 200 against 204 passes, 200 against 205 counts.
                differ += std::abs(a.red() - b.red()) > 4 || std::abs(a.green() - b.green()) > 4 ||
                          std::abs(a.blue() - b.blue()) > 4;
            }
        }
        EXPECT_EQ(differ, 0) << "second " << second;
    }
}

} // namespace
