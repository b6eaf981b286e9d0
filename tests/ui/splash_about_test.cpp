/*
 * Checks the splash, the About box and the manual timers both are run with. The clock moves only
 * when a test calls advance, so ticks, pulse colours and picture widths are compared at exact
 * milliseconds without any waiting. The splash reports its load and show steps into a list, which
 * gives their number and order. Sizes are written in twips and converted with the window's own
 * ratio. The last test starts this same program again as a child with a scale factor of 2 and
 * compares the drawn bells there pixel by pixel.
 */
#include "ui/bell_icon.h"
#include "ui/frm_about.h"
#include "ui/frm_opening.h"
#include "ui/twips.h"
#include "ui/window_timer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// --- the manual timers the windows are tested with -------------------------------------------

TEST(ManualWindowTimers, FiresEachPeriodInTimeOrderAndSurvivesAHandlerThatEndsTimers)
{
    ManualWindowTimers timers;
    QStringList fired;
    // Declared empty first because its handler, created below, stops slow itself. Both timers come
    // after the ManualWindowTimers that made them, so they are destroyed before it.
    std::unique_ptr<WindowTimer> slow;
    std::unique_ptr<WindowTimer> fast = timers.create([&] { fired << u"fast"_qs; });
    slow = timers.create([&] {
        fired << u"slow"_qs;
        fast.reset();            // a handler may destroy another timer ...
        slow->setEnabled(false); // ... and stop its own
    });
    fast->setInterval(60);
    slow->setInterval(150);
    fast->setEnabled(true);
    slow->setEnabled(true);

    timers.advance(59);
    EXPECT_TRUE(fired.isEmpty());
    timers.advance(1);
    EXPECT_EQ(fired, QStringList{u"fast"_qs});
    // Runs from 60 to 1060 ms: fast fires at 120, slow at 150, and its handler ends both, so
    // nothing follows at 180 or 300.
    timers.advance(1000);
    EXPECT_EQ(fired, (QStringList{u"fast"_qs, u"fast"_qs, u"slow"_qs}));
    EXPECT_EQ(timers.nowMs(), 1060);

    // Enabling again starts the period afresh from now.
    slow->setEnabled(true);
    // The clock goes to 1209 ms, past 1200, where the old rhythm of 150 ms would have fired. The
    // next millisecond makes 1060 + 150.
    timers.advance(149);
    EXPECT_EQ(fired.size(), 3);
    timers.advance(1);
    EXPECT_EQ(fired.size(), 4);
}

// --- the splash --------------------------------------------------------------------------------

TEST(SplashGeometry, CentresAndInsetsTheFrameByOnePixelOfItsTwo)
{
    const struct
    {
        double tpp;
        QSize screenPx;
        QPoint topLeftTwips;
        double inset;
    } cases[] = {
        // 1024 x 768 at 15 twips per pixel: 15360 x 11520 twips; the splash is 322 x 186.
        {15, {1024, 768}, {5265, 4365}, 15},
        {12, {1280, 1024}, {(15360 - 4836) / 2, (12288 - 2796) / 2}, 12},
    };
    for (const auto &c : cases) {
        // The window is rounded to whole pixels first and then measured in twips again: 4830 twips
        // at 12 per pixel are 402.5, so 403 pixels, which is 4836 twips. Centring uses that size,
        // hence (15360 - 4836) / 2.
        const QSize windowPx(twipsToPx(4830, c.tpp), twipsToPx(2790, c.tpp));
        EXPECT_EQ(centredTopLeft(c.screenPx, windowPx, c.tpp), c.topLeftTwips) << c.tpp;
        const SplashFrame f =
            splashFrame(windowPx.width() * c.tpp, windowPx.height() * c.tpp, c.tpp);
        EXPECT_DOUBLE_EQ(f.inset, c.inset) << c.tpp;
    }

    const SplashFrame f = splashFrame(4830, 2790, 15);
    EXPECT_EQ(f.lines[0], QLineF(15, 15, 15, 2775));     // Line1, left
    EXPECT_EQ(f.lines[1], QLineF(15, 15, 4815, 15));     // Line2, top
    EXPECT_EQ(f.lines[2], QLineF(4815, 15, 4815, 2775)); // Line3, right
    EXPECT_EQ(f.lines[3], QLineF(15, 2775, 4815, 2775)); // Line4, bottom
}

// The splash over manual timers, with its two steps recorded.
class SplashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Made on the heap because the splash deletes itself once it has unloaded; the QPointer
        // turns null at that moment.
        splash = new frmOpening(
            timers, SplashSteps{[this] { steps << u"load"_qs; }, [this] { steps << u"show"_qs; }});
        splash->Form_Load();
        splash->show();
    }
    // Deleting null does nothing, so this also serves the tests whose splash has already gone. It
    // runs before the fixture's members are destroyed, so the splash never outlives its timers.
    void TearDown() override { delete splash.data(); }

    QColor pulseColour() const
    {
        return splash->findChild<QLabel *>(u"Label2"_qs)->palette().color(QPalette::WindowText);
    }
    // Lets a splash that unloaded itself go, as the event loop would.
    void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    ManualWindowTimers timers;
    QStringList steps;
    QPointer<frmOpening> splash;
};

TEST_F(SplashTest, IsAFramelessLightGreenPanelWithItsLabelsAndIcon)
{
    const double tpp = splash->twipsPerPixel();
    EXPECT_EQ(splash->size(), QSize(twipsToPx(4830, tpp), twipsToPx(2790, tpp)));
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    // Qt by default ends the application when the last window with this attribute closes, so with
    // it set the splash could take the program down before the main window shows.
    EXPECT_FALSE(splash->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(splash->windowTitle(), u"Form2"_qs);
    EXPECT_EQ(splash->palette().color(QPalette::Window), QColor(192, 255, 192));

    const struct
    {
        const char *name;
        QString text;
        int left, top;
        QString family;
        double points;
    } labels[] = {
        {"Label4", u"Zenrik Ver. 1.2"_qs, 1440, 360, u"ＭＳ Ｐゴシック"_qs, 12},
        {"Label2", u"SOFT WARE"_qs, 1200, 1920, u"Arial"_qs, 27.75},
        {"Label1", u"Zenrik"_qs, 120, 1560, u"Times New Roman"_qs, 24},
    };
    for (const auto &l : labels) {
        const auto *label = splash->findChild<QLabel *>(QString::fromLatin1(l.name));
        ASSERT_NE(label, nullptr) << l.name;
        EXPECT_EQ(label->text(), l.text) << l.name;
        EXPECT_EQ(label->pos(), QPoint(twipsToPx(l.left, tpp), twipsToPx(l.top, tpp))) << l.name;
        EXPECT_EQ(label->size(), label->sizeHint()) << l.name << " sizes itself to its text";
        // This is the family asked for, not the one the system substitutes, so the font need not
        // be installed.
        EXPECT_EQ(label->font().families().value(0), l.family) << l.name;
        EXPECT_DOUBLE_EQ(label->font().pointSizeF(), l.points) << l.name;
        EXPECT_FALSE(label->autoFillBackground()) << l.name;
    }
    EXPECT_TRUE(splash->findChild<QLabel *>(u"Label2"_qs)->font().bold());
    const auto *notice = splash->findChild<QLabel *>(u"Label3"_qs);
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->text().isEmpty());
    // On a panel 322 pixels wide the limit is 319, the last column inside the right line, which
    // covers 320 and 321.
    EXPECT_LE(notice->geometry().right(), splash->width() - 3) << "the notice runs off the panel";

    const auto *image = splash->findChild<QLabel *>(u"Image1"_qs);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->geometry(), twipsRect(480, 360, 480, 480, tpp));
    ASSERT_FALSE(image->pixmap().isNull());
    EXPECT_EQ(image->pixmap().devicePixelRatio(), splash->devicePixelRatioF());
    EXPECT_EQ(image->pixmap().toImage(), bellPicture(splash->devicePixelRatioF()).toImage());
}

TEST_F(SplashTest, PaintsTheRaisedFrameAtTheEdgesAndTheSeparator)
{
    if (splash->twipsPerPixel() != 15)
        GTEST_SKIP() << "the pixels below are for 15 twips per pixel";
    const QImage shot = splash->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(322, 186));
    const QColor light(255, 255, 192), dark(128, 128, 0), green(192, 255, 192);
    // A line two pixels wide, centred one pixel in from the edge, covers pixels 0 and 1 on the
    // left and 320 and 321 on the right; the third pixel has to be panel green. The separator is
    // one pixel high at y = 80 and runs from x = 32 to 288, both included.
    const struct
    {
        int x, y;
        QColor colour;
    } pixels[] = {
        {0, 93, light},
        {1, 93, light},
        {2, 93, green}, // Line1, two pixels wide
        {161, 0, light},
        {161, 1, light},
        {161, 2, green}, // Line2
        {321, 93, dark},
        {320, 93, dark},
        {319, 93, green}, // Line3
        {161, 185, dark},
        {161, 184, dark},
        {161, 183, green}, // Line4
        {100, 80, QColor(Qt::black)},
        {100, 79, green},
        {100, 81, green}, // Line5
        {31, 80, green},
        {32, 80, QColor(Qt::black)},
        {288, 80, QColor(Qt::black)},
        {289, 80, green},
    };
    for (const auto &p : pixels)
        EXPECT_EQ(shot.pixelColor(p.x, p.y), p.colour) << p.x << ", " << p.y;
}

TEST_F(SplashTest, PulsesSoftWareFromBlackToYellowAndLoadsTheMainWindowOnTheFirstTick)
{
    // The colour each tick shows, and whether it asked for the main window.
    const struct
    {
        int tick;
        // Used for red and green with blue at 0, so 0 is black and 240 yellow. It moves by 16 a
        // tick: up from 0 at tick 1 to 240 at tick 16, down to 0 again at tick 31. The main window
        // is asked for at the ticks that show 0.
        int level;
        QStringList steps;
    } ticks[] = {
        {1, 0, {u"load"_qs}},
        {2, 16, {u"load"_qs}},
        {15, 224, {u"load"_qs}},
        {16, 240, {u"load"_qs}},
        {17, 224, {u"load"_qs}},
        {30, 16, {u"load"_qs}},
        {31, 0, {u"load"_qs, u"load"_qs}},
        {32, 16, {u"load"_qs, u"load"_qs}},
        {46, 240, {u"load"_qs, u"load"_qs}},
    };
    EXPECT_TRUE(splash->timer2().isEnabled());
    EXPECT_EQ(splash->timer2().interval(), 60);
    int at = 0;
    for (const auto &t : ticks) {
        timers.advance(60 * (t.tick - at));
        at = t.tick;
        EXPECT_EQ(pulseColour(), QColor(t.level, t.level, 0)) << "tick " << t.tick;
        EXPECT_EQ(steps, t.steps) << "tick " << t.tick;
    }
}

TEST_F(SplashTest, EndsAfterThreeSecondsAndThenShowsTheMainWindow)
{
    timers.advance(2999); // 49 ticks: the load asked for on the first and the 31st
    EXPECT_EQ(steps, (QStringList{u"load"_qs, u"load"_qs}));
    EXPECT_TRUE(splash->isVisible());

    timers.advance(1);
    EXPECT_EQ(steps, (QStringList{u"load"_qs, u"load"_qs, u"show"_qs}));
    // Unloading hides the splash and stops its timers at once, but the object lives on until the
    // deferred delete is handled, so its state can still be read.
    ASSERT_FALSE(splash.isNull());
    EXPECT_TRUE(splash->unloaded());
    EXPECT_FALSE(splash->isVisible());
    EXPECT_FALSE(splash->timer1().isEnabled());
    EXPECT_FALSE(splash->timer2().isEnabled());
    // Taken before flushDeletes, which destroys the label. The 50th tick would also fall due at
    // 3000 ms, but the end stops the pulse first: 240 at tick 46, then 224, 208 and 192 at tick
    // 49.
    const QColor last = pulseColour();
    flushDeletes();
    EXPECT_TRUE(splash.isNull()) << "the splash stays loaded after its end";

    timers.advance(10000);
    EXPECT_EQ(steps, (QStringList{u"load"_qs, u"load"_qs, u"show"_qs}));
    EXPECT_EQ(last, QColor(192, 192, 0)); // the 49th tick's colour, the last before the end
}

TEST_F(SplashTest, ACloseRequestEndsItAtOnceAndStillBringsUpTheMainWindow)
{
    // At 600 ms ten ticks have passed, and only the first of them asked for the load; the second
    // load in that row comes from the close.
    const struct
    {
        qint64 afterMs;
        QStringList steps; // the close loads the main window when no tick has yet
    } cases[] = {
        {0, {u"load"_qs, u"show"_qs}},
        {600, {u"load"_qs, u"load"_qs, u"show"_qs}},
    };
    for (const auto &c : cases) {
        // The first case leaves no splash behind, so the next one needs a new one. It starts on
        // the same clock, which goes on from where it stood.
        if (!splash)
            SetUp();
        steps.clear();
        timers.advance(c.afterMs);
        EXPECT_TRUE(splash->close()) << c.afterMs; // what Alt+F4 sends
        EXPECT_EQ(steps, c.steps) << c.afterMs;
        EXPECT_TRUE(splash->unloaded());
        EXPECT_FALSE(splash->timer1().isEnabled());
        EXPECT_FALSE(splash->timer2().isEnabled());
        flushDeletes();
        EXPECT_TRUE(splash.isNull());
        // Longer than the splash's three seconds, so an end still pending would add a second show.
        timers.advance(5000);
        EXPECT_EQ(steps, c.steps) << "nothing more after the close";
    }
}

// --- the About box ---------------------------------------------------------------------------

TEST(AboutPicture, NarrowsToEighteenAndWidensBackWithItsLeftEdgeMovingTheOtherWay)
{
    // Each tick takes 21 off the width and adds 10 to the left edge: after 22 ticks 480 - 462 = 18
    // and 240 + 220 = 460. The direction turns on the tick after a limit is reached, so widening
    // is still false at tick 22 and true at 23. A whole cycle is 44 ticks.
    const struct
    {
        int tick;
        float width, left;
        bool widening;
    } expected[] = {
        {0, 480, 240, false},  {1, 459, 250, false}, {2, 438, 260, false}, {21, 39, 450, false},
        {22, 18, 460, false},  {23, 39, 450, true},  {43, 459, 250, true}, {44, 480, 240, true},
        {45, 459, 250, false}, {66, 18, 460, false}, {67, 39, 450, true},  {88, 480, 240, true},
    };
    AboutPicture p;
    int at = 0;
    for (const auto &e : expected) {
        for (; at < e.tick; ++at)
            p.tick();
        EXPECT_EQ(p.width, e.width) << "tick " << e.tick;
        EXPECT_EQ(p.left, e.left) << "tick " << e.tick;
        EXPECT_EQ(p.widening, e.widening) << "tick " << e.tick;
        EXPECT_EQ(p.height, 480);
        EXPECT_EQ(p.top, 240);
    }
}

class AboutTest : public ::testing::Test
{
protected:
    QRect imageRect() const { return about.findChild<QLabel *>(u"Image1"_qs)->geometry(); }
    QRect twips(double left, double width) const
    {
        return twipsRect(left, 240, width, 480, about.twipsPerPixel());
    }

    // Declared before about, whose constructor takes it, so that the timers are there first and go
    // last.
    ManualWindowTimers timers;
    frmAbout about{timers};
};

TEST_F(AboutTest, IsAFixedLightGreenBoxWithItsLabelsAndAWhiteOk)
{
    const double tpp = about.twipsPerPixel();
    about.show();
    EXPECT_EQ(about.windowTitle(), u"Zenrik について"_qs);
    EXPECT_EQ(about.size(), QSize(twipsToPx(3825, tpp), twipsToPx(1410, tpp)));
    // Equal limits keep the user from resizing the box.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(about.isModal());
    EXPECT_EQ(about.palette().color(QPalette::Window), QColor(192, 255, 192));

    const auto *ok = about.findChild<QPushButton *>(u"Command1"_qs);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), u"OK"_qs);
    EXPECT_EQ(ok->geometry(), twipsRect(1200, 840, 1575, 375, tpp));
    EXPECT_EQ(ok->palette().color(QPalette::Button), QColor(255, 255, 255));
    EXPECT_LE(ok->geometry().bottom(), about.height() - 1) << "OK is cut off";

    const auto *product = about.findChild<QLabel *>(u"Label1"_qs);
    const auto *notice = about.findChild<QLabel *>(u"Label2"_qs);
    ASSERT_NE(product, nullptr);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(product->text(), u"Zenrik Ver. 1.2"_qs);
    EXPECT_EQ(product->geometry(), twipsRect(720, 120, 2775, 255, tpp));
    EXPECT_EQ(notice->geometry(), twipsRect(840, 480, 2895, 375, tpp));
    EXPECT_TRUE(notice->text().contains(QStringLiteral(ZENRIK_VERSION)));
    for (const QLabel *l : {product, notice})
        EXPECT_TRUE(l->alignment() & Qt::AlignHCenter);
    const auto *image = about.findChild<QLabel *>(u"Image1"_qs);
    EXPECT_TRUE(image->hasScaledContents());
    EXPECT_EQ(image->geometry(), twips(240, 480));
}

TEST_F(AboutTest, ThePictureFollowsItsTicksAndEachOpeningStartsAfresh)
{
    about.show();
    EXPECT_TRUE(about.timer1().isEnabled());
    EXPECT_EQ(about.timer1().interval(), 80);
    timers.advance(79);
    EXPECT_EQ(imageRect(), twips(240, 480));
    timers.advance(1);
    EXPECT_EQ(imageRect(), twips(250, 459));
    timers.advance(80 * 21);
    EXPECT_EQ(about.picture().width, 18);
    EXPECT_EQ(imageRect(), twips(460, 18));
    timers.advance(80);
    EXPECT_EQ(imageRect(), twips(450, 39));
    EXPECT_TRUE(about.picture().widening);

    // OK, then the close button: each stops the timer, and the next opening starts afresh.
    const std::function<void()> closings[] = {
        [this] {
            QTest::mouseClick(about.findChild<QPushButton *>(u"Command1"_qs), Qt::LeftButton);
        },
        [this] { about.close(); },
    };
    // Each round closes the box after 23 ticks, while the picture widens, so a state kept over the
    // close would show up in the checks after show().
    for (const auto &close : closings) {
        close();
        EXPECT_FALSE(about.isVisible());
        EXPECT_FALSE(about.timer1().isEnabled());
        const QRect left = imageRect();
        timers.advance(800);
        EXPECT_EQ(imageRect(), left) << "the picture moves on after the close";

        about.show();
        EXPECT_EQ(imageRect(), twips(240, 480));
        EXPECT_FALSE(about.picture().widening);
        timers.advance(80 * 23);
        EXPECT_EQ(imageRect(), twips(450, 39));
    }
}

// --- both windows on a screen of twice the density ---------------------------------------------

// What a bell in a window should look like there: the dense bell over the window's colour,
// `width` device-independent pixels wide.
QImage bellOverWindow(int width)
{
    // Sizes here are in device pixels, two for each device-independent one, so 32 becomes 64. The
    // format is the one grabbedBell converts to, as two QImages of different formats do not
    // compare equal.
    QImage expected(width * 2, 64, QImage::Format_ARGB32_Premultiplied);
    expected.fill(QColor(192, 255, 192));
    QPainter p(&expected);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, width * 2, 64), bellPicture(2).toImage());
    return expected;
}

QImage grabbedBell(QWidget &window)
{
    const auto *image = window.findChild<QLabel *>(u"Image1"_qs);
    const QImage shot =
        window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect r = image->geometry();
    // The grab has twice the window's size in pixels while geometry() counts device-independent
    // ones, so position and size are both doubled.
    return shot.copy(QRect(r.topLeft() * 2, r.size() * 2));
}

// Run in a child of this test program with the toolkit's scale factor at 2, so that the windows
// are on a screen of device pixel ratio 2: the splash's and the About box's bells are drawn with
// its pixels (the figures' smooth edges), not the 32 x 32 picture enlarged, the About bell's
// narrowing included.
TEST(DenseScreen, TheSplashAndAboutBellsAreDrawnWithTheScreensPixels)
{
    // The same test runs in both processes; the variable tells the child to do the drawing checks
    // instead of starting yet another child.
    const bool child = qEnvironmentVariableIsSet("ZENRIK_DENSE_CHILD");
    if (!child) {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt reads the factor when the application object is created, so setting it in the running
        // program would come too late.
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        env.insert(QStringLiteral("ZENRIK_DENSE_CHILD"), QStringLiteral("1"));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=DenseScreen.*")});
        ASSERT_TRUE(run.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(run.readAll());
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
        // A run in which the filter matches nothing also ends with exit code 0, so the output has
        // to show that one test passed.
        EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test"_qs)) << output.toStdString();
        return;
    }
    ASSERT_EQ(qApp->devicePixelRatio(), 2) << "the scale factor did not reach the screen";

    ManualWindowTimers timers;
    frmOpening *splash = new frmOpening(timers, SplashSteps{[] {}, [] {}});
    splash->Form_Load();
    splash->show();
    const QPixmap splashBell = splash->findChild<QLabel *>(u"Image1"_qs)->pixmap();
    EXPECT_EQ(splashBell.devicePixelRatio(), 2);
    EXPECT_EQ(splashBell.size(), QSize(64, 64));
    EXPECT_EQ(grabbedBell(*splash), bellOverWindow(32));
    // Goes before the clock moves for the About box, as both windows use the same timers.
    delete splash;

    frmAbout about(timers);
    about.show();
    EXPECT_EQ(grabbedBell(about), bellOverWindow(32)) << "the About bell at its design size";
    // Narrowed to 312 twips, 20.8 pixels: the 64-pixel bell narrowed to 42 device pixels.
    timers.advance(80 * 8);
    // Eight ticks of 21 twips leave 480 - 168 = 312, and 20.8 pixels round up to 21, or 42 device
    // pixels.
    ASSERT_EQ(about.findChild<QLabel *>(u"Image1"_qs)->width(), 21);
    const QImage narrowed = grabbedBell(about);
    const QImage fromDense = bellOverWindow(21);
    QImage fromPixels(42, 64, QImage::Format_ARGB32_Premultiplied);
    fromPixels.fill(QColor(192, 255, 192));
    {
        QPainter p(&fromPixels);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, 42, 64), bellPicture(1).toImage());
    }
    const auto difference = [&narrowed](const QImage &other) {
        qint64 sum = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 42; ++x) {
                const QRgb a = narrowed.pixel(x, y);
                const QRgb b = other.pixel(x, y);
                sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                       std::abs(qBlue(a) - qBlue(b));
            }
        return sum;
    };
    // Must hold before difference runs, since it reads 42 x 64 pixels whatever the size of the
    // image.
    ASSERT_EQ(narrowed.size(), QSize(42, 64));
    // No exact match is asked for: the drawn bell must be less than half as far from the dense one
    // as from the stretched one. A distance of 1000 passes against 2001 and fails against 2000.
    EXPECT_LT(difference(fromDense) * 2, difference(fromPixels))
        << "the narrowed bell is the 32 x 32 picture stretched";
}

} // namespace
