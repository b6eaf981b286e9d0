/*
 * Builds and runs the opening splash on two timers, a repeating pulse and an end timer. The
 * constructor lays out the labels and starts the pulse; Form_Load, called afterwards, computes the
 * frame lines, centres the window and starts the end timer. Pulse ticks recolour one label and ask
 * for the main window to be loaded, while the end timer or a close request unloads the splash and
 * shows it. Both endings go through unload(), whose flag makes the teardown happen once. Positions
 * are kept in twips and turned into pixels with tpp_.
 */
#include "frm_opening.h"

#include "accessible_texts.h"
#include "bell_icon.h"
#include "design_font.h"
#include "splash_texts.h"
#include "twips.h"
#include "window_timer.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>

namespace T = SplashTexts;

namespace {

// In twips: at 15 twips a pixel the panel is 322 x 186 pixels.
constexpr double widthTwips = 4830;
constexpr double heightTwips = 2790;
constexpr int frameLineWidthPx = 2; // Line1 to Line4
constexpr int pulseIntervalMs = 60;
constexpr int splashMs = 3000;

const QColor windowColour(192, 255, 192);
const QColor lightEdge(255, 255, 192);
const QColor darkEdge(128, 128, 0);
const QColor separatorColour(Qt::black); // the window-text colour

// Line5, under the upper block.
const QLineF separatorTwips(480, 1200, 4320, 1200);

} // namespace

SplashFrame splashFrame(double width, double height, double tpp)
{
    SplashFrame f;
    // A two-pixel pen is centred on its line, so an inset of one pixel keeps the whole stroke
    // inside the window. At 15 twips a pixel a is 15, and the right line of a 4830 wide frame
    // stands at 4815.
    const double a = float(frameLineWidthPx - 1) * float(tpp);
    const double w = width;
    const double h = height;
    f.inset = a;
    f.lines = {QLineF(a, a, a, h - a), QLineF(a, a, w - a, a), QLineF(w - a, a, w - a, h - a),
               QLineF(a, h - a, w - a, h - a)};
    return f;
}

SplashPulse::Tick SplashPulse::tick()
{
    Tick t{QColor(), false};
    // step starts at 0, so without this branch the level would never leave 0.
    if (level == 0) {
        step = 1;
        t.loadMain = true;
    }
    // The colour is taken before the level moves: ticks give 0, 16, 32 up to 240, then 224 and
    // down again. A full cycle is 30 ticks, about 1800 ms, so loadMain is asked for more than once
    // in a 3000 ms splash and has to tolerate repeats.
    t.colour = QColor(level, level, 0);
    level = qint16(level + 16 * step);
    if (level >= 240)
        step = -1;
    if (level <= 0)
        step = 1;
    return t;
}

frmOpening::frmOpening(WindowTimers &timers, SplashSteps steps, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), tpp_(::twipsPerPixel()),
      steps_(std::move(steps)), timer1_(timers.create([this] { Timer1_Timer(); })),
      timer2_(timers.create([this] { Timer2_Timer(); }))
{
    setObjectName(QStringLiteral("frmOpening"));
    setWindowTitle(T::splashCaption);
    setWindowIcon(QIcon(bellPicture()));
    // The splash never ends the program by going away: the main window comes after it.
    setAttribute(Qt::WA_QuitOnClose, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, windowColour);
    setPalette(pal);
    setAutoFillBackground(true);
    setFixedSize(twipsToPx(widthTwips, tpp_), twipsToPx(heightTwips, tpp_));

    const auto label = [this](const char *name, const QString &text, double left, double top,
                              const QFont &font) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(font);
        l->move(twipsToPx(left, tpp_), twipsToPx(top, tpp_));
        l->adjustSize(); // each label sizes itself to its text
        return l;
    };
    label4_ = label("Label4", T::productLine, 1440, 360, designFont(DesignFonts::msPGothic, 12));
    label3_ = label("Label3", T::splashNotice, 1800, 840, windowDefaultFont());
    label2_ = label("Label2", T::softWare, 1200, 1920, designFont(DesignFonts::arial, 27.75, true));
    label1_ = label("Label1", T::makersMark, 120, 1560, designFont(DesignFonts::timesNewRoman, 24));

    image1_ = new QLabel(this);
    image1_->setObjectName(QStringLiteral("Image1"));
    image1_->setGeometry(twipsRect(480, 360, 480, 480, tpp_));
    image1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image1_->setAccessibleName(AccessibleTexts::bellImage);

    timer1_->setInterval(splashMs);
    timer2_->setInterval(pulseIntervalMs);
    timer2_->setEnabled(true); // enabled from the load on
}

frmOpening::~frmOpening() = default;

void frmOpening::Form_Load()
{
    // Measured from the real pixel size, so the frame meets the edges even where the fixed size
    // was rounded.
    frame_ = splashFrame(width() * tpp_, height() * tpp_, tpp_);
    // Drawn for the screen's pixels: an icon's 32 x 32 pixmap would be enlarged on a dense one.
    image1_->setPixmap(bellPicture(devicePixelRatioF()));
    update();

    if (const QScreen *s = screen()) {
        const QRect area = s->geometry();
        const QPoint at = centredTopLeft(area.size(), frameGeometry().size(), tpp_);
        // The centred position is relative to the screen, so the screen's own origin is added; it
        // is not 0,0 on every monitor.
        move(area.x() + twipsToPx(at.x(), tpp_), area.y() + twipsToPx(at.y(), tpp_));
    }

    timer1_->setInterval(splashMs);
    timer1_->setEnabled(true);
}

void frmOpening::Timer1_Timer()
{
    // steps_ is still usable after this, because deleteLater() frees the window only once control
    // is back in the event loop.
    unload();
    steps_.showMain();
}

void frmOpening::Timer2_Timer()
{
    // The event loop has already handled what was pending before this tick: nothing to yield.
    const SplashPulse::Tick t = pulse_.tick();
    if (t.loadMain)
        steps_.loadMain();
    QPalette pal = label2_->palette();
    pal.setColor(QPalette::WindowText, t.colour);
    label2_->setPalette(pal);
}

void frmOpening::unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    // The object outlives this call, so both timers are stopped to keep a late tick from reaching
    // a finished splash.
    timer1_->setEnabled(false);
    timer2_->setEnabled(false);
    hide();
    deleteLater();
}

void frmOpening::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (unloaded_)
        return;
    // The close may come before the first pulse tick, so the load is asked for here, ahead of
    // showMain.
    steps_.loadMain();
    unload();
    steps_.showMain();
}

void frmOpening::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const auto px = [this](const QLineF &twips) {
        return QLineF(twips.p1() / tpp_, twips.p2() / tpp_);
    };
    p.setPen(QPen(separatorColour, 1));
    p.drawLine(px(separatorTwips));
    const QColor edges[4] = {lightEdge, lightEdge, darkEdge, darkEdge};
    for (int i = 0; i < 4; ++i) {
        // Square caps carry each line one pixel past its ends, which fills the corners. The dark
        // lines are drawn last and so win the corners they share with light ones.
        p.setPen(QPen(edges[i], frameLineWidthPx, Qt::SolidLine, Qt::SquareCap));
        p.drawLine(px(frame_.lines[i]));
    }
}
