#include "frm_progress_bar.h"

#include "accessibility.h"
#include "accessible_texts.h"
#include "bell_icon.h"
#include "engine/timer_state.h"
#include "progress_state.h"
#include "twips.h"
#include "window_platform.h"
#include "x11_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWindow>

namespace {

// Smooth edges on the dial's figures. They cost the main thread about 0.4 ms a second on a
// 640 x 400 face (measured: 0.07 percentage points of a core more than without a progress
// window, against 0.03 with hard edges).
constexpr bool dialAntialiasing = true;

double screenTpp(const QScreen *screen)
{
    if (!screen || screen->logicalDotsPerInch() <= 0)
        return 15.0;
    return 1440.0 / screen->logicalDotsPerInch();
}

QRectF inTwips(const QRect &r, double tppX, double tppY)
{
    return QRectF(r.x() * tppX, r.y() * tppY, r.width() * tppX, r.height() * tppY);
}

} // namespace

frmProgressBar::frmProgressBar(ProgressState &progress, const TimerState &timer, DialMemory &dial,
                               QScreen *screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), progress_(progress), timer_(timer),
      dial_(dial), screen_(screen ? screen : QGuiApplication::primaryScreen()),
      tppX_(screenTpp(screen_)), tppY_(tppX_), bell_(bellPicture(screen_->devicePixelRatio()))
{
    setObjectName(QStringLiteral("frmProgressBar"));
    setWindowTitle(QStringLiteral("Form1"));
    setAccessibleDescription(AccessibleTexts::progressWindow);
    setWindowIcon(QIcon(bellPicture()));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    // The window's own size until the layout replaces it.
    resize(twipsToPx(progressDesignSize, tppX_), twipsToPx(progressDesignSize, tppY_));
}

frmProgressBar::~frmProgressBar() = default;

QPointF frmProgressBar::toTwips(QPointF px) const
{
    return QPointF(px.x() * tppX_, px.y() * tppY_);
}

QRect frmProgressBar::bellRectPx() const
{
    return twipsRect(layout_.bellLeft, layout_.bellTop, bellSize, bellSize, tppX_);
}

void frmProgressBar::showForRun()
{
    QList<QRectF> areas;
    for (const QScreen *s : QGuiApplication::screens())
        areas << inTwips(s->availableGeometry(), tppX_, tppY_);
    const ScreenTwips chosen{inTwips(screen_->geometry(), tppX_, tppY_),
                             inTwips(screen_->availableGeometry(), tppX_, tppY_)};
    const QSizeF maximised = chosen.available.size();
    layout_ =
        layoutProgress(progress_.progressMode, progress_, timer_.centerX, timer_.centerY, chosen,
                       areas, float(maximised.width()), float(maximised.height()), tppX_, tppY_);
    bellShown_ = true;
    flagBlink_ = false;

    winId();
    if (QWindow *w = windowHandle())
        w->setScreen(screen_);
    if (layout_.maximised) {
        setGeometry(screen_->availableGeometry());
    } else {
        placedPx_ = QPoint(twipsToPx(layout_.shownLeft, tppX_), twipsToPx(layout_.shownTop, tppY_));
        setGeometry(QRect(placedPx_, layout_.regionPx));
    }
    applyFace();
    keepOffTaskbar(this);
    if (layout_.maximised)
        showMaximized();
    else
        show();
    raise();
    activateWindow();
}

void frmProgressBar::applyFace()
{
    const QSize px = layout_.regionPx;
    // The shape goes on the platform window only. A widget mask would also clip every paint to
    // the ellipse's hundreds of rectangles, and Qt then blends the face span by span on its
    // thread pool: several extra wake-ups of this thread each second. Where a shape would cut
    // only the presses, not the picture (Wayland), the window stays a rectangle.
    QWindow *w = windowHandle();
    if (w && canShapeWindows(QGuiApplication::platformName()))
        w->setMask(QRegion(QRect(QPoint(0, 0), px), QRegion::Ellipse));
    const qreal dpr = screen_->devicePixelRatio();
    QImage old = face_;
    hub_ = QImage(); // a new layout has a hub of its own
    face_ = QImage(px * dpr, QImage::Format_RGB32);
    face_.setDevicePixelRatio(dpr);
    face_.fill(Qt::black);
    if (!old.isNull()) {
        QPainter p(&face_);
        p.drawImage(QPoint(0, 0), old);
    }
    update();
}

void frmProgressBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A maximised window takes the size the window system grants; the face follows it.
    if (!layout_.maximised || size() == layout_.regionPx)
        return;
    layout_.width = float(width() * tppX_);
    layout_.height = float(height() * tppY_);
    layoutFace(layout_, tppX_, tppY_);
    applyFace();
}

void frmProgressBar::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRect r = event->rect();
    const QRect faceRect(QPoint(0, 0), face_.deviceIndependentSize().toSize());
    if (!faceRect.contains(r))
        p.fillRect(r, Qt::black);
    p.drawImage(
        r, face_,
        QRectF(r.topLeft() * face_.devicePixelRatio(), r.size() * face_.devicePixelRatio()));
    if (bellShown_ && r.intersects(bellRectPx()))
        p.drawPixmap(bellRectPx(), bell_);
}

void frmProgressBar::dialStep()
{
    notifyDialStep(this);
    const DialFace face{layout_.width, layout_.height, layout_.shapeWidth, layout_.shapeHeight,
                        tppX_};
    const DialPlan plan = planDialStep(dial_, timer_.elapsedSec, timer_.intervalSec, face);
    if (!plan.clear && !plan.slice)
        return;
    QPainter p(&face_);
    p.setRenderHint(QPainter::Antialiasing, dialAntialiasing);
    QRectF changed;
    // One rectangle around what changed: a region of several would make the repaint clip span
    // by span, which Qt spreads over its thread pool.
    const auto draw = [&](const EllipseFigure &f) {
        Circle(p, f, tppX_);
        changed |= figureBoundsPx(f, tppX_);
    };
    if (plan.clear) {
        p.fillRect(QRect(QPoint(0, 0), layout_.regionPx), Qt::black);
        draw(*plan.ring);
        changed = rect();
    }
    if (plan.slice) {
        draw(*plan.slice);
        drawHub(p, *plan.hub);
        changed |= figureBoundsPx(*plan.hub, tppX_);
    }
    update(changed.toAlignedRect());
}

void frmProgressBar::drawHub(QPainter &painter, const EllipseFigure &hub)
{
    // The hub is the same figure at every step: drawn once into an image of its own, clear
    // around it, and laid over each new slice from there. Drawing its smooth outline again costs
    // more than the whole slice, every second of a run.
    const QRect r = figureBoundsPx(hub, tppX_).toAlignedRect();
    if (hub_.isNull()) {
        const qreal dpr = face_.devicePixelRatio();
        hub_ = QImage(r.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        hub_.setDevicePixelRatio(dpr);
        hub_.fill(Qt::transparent);
        QPainter p(&hub_);
        p.setRenderHint(QPainter::Antialiasing, dialAntialiasing);
        p.translate(-r.topLeft());
        Circle(p, hub, tppX_);
    }
    painter.drawImage(r.topLeft(), hub_);
}

void frmProgressBar::Timer1_Timer()
{
    // The layout shows the bell and the flag starts false: on, on, off, on, off ...
    flagBlink_ = !flagBlink_;
    bellShown_ = flagBlink_;
    update(bellRectPx());
}

void frmProgressBar::imgBell_Click()
{
    if (restoreMain)
        restoreMain();
}

bool frmProgressBar::onBell(QPointF t) const
{
    const float right = layout_.bellLeft + bellSize;
    const float bottom = layout_.bellTop + bellSize;
    return layout_.bellLeft < t.x() && t.x() < right && layout_.bellTop < t.y() && t.y() < bottom;
}

void frmProgressBar::Form_MouseDown(Qt::MouseButton button, QPointF twips)
{
    if (button == Qt::LeftButton) {
        pressOnBell_ = onBell(twips);
        if (pressOnBell_) {
            if (restoreMain)
                restoreMain();
            return;
        }
        // The window system moves the window; the event loop, and with it the run, goes on.
        QWindow *w = windowHandle();
        if (!w || !w->startSystemMove())
            manualDrag_ = true;
    } else if (button == Qt::RightButton) {
        if (restoreMain)
            restoreMain();
    }
}

void frmProgressBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragOffset_ = event->globalPosition().toPoint() - pos();
    Form_MouseDown(event->button(), toTwips(event->position()));
    event->accept();
}

void frmProgressBar::mouseMoveEvent(QMouseEvent *event)
{
    if (manualDrag_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - dragOffset_);
    event->accept();
}

void frmProgressBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        manualDrag_ = false;
        const bool click = pressOnBell_ && bellShown_ && onBell(toTwips(event->position()));
        pressOnBell_ = false;
        if (click)
            imgBell_Click();
    }
    event->accept();
}

void frmProgressBar::keyPressEvent(QKeyEvent *event)
{
    // Form_KeyPress: only keys that make a character; Shift, Alt or Alt+Tab alone do not.
    if (!event->text().isEmpty() && restoreMain)
        restoreMain();
    event->accept();
}

void frmProgressBar::Form_QueryUnload()
{
    // The window keeps its place in twips; a move by the user is read back from the pixels.
    if (!layout_.maximised && pos() == placedPx_) {
        progress_.progressLeft = layout_.shownLeft;
        progress_.progressTop = layout_.shownTop;
    } else {
        progress_.progressLeft = float(x() * tppX_);
        progress_.progressTop = float(y() * tppY_);
    }
}

void frmProgressBar::unload()
{
    unloading_ = true;
    close();
}

void frmProgressBar::closeEvent(QCloseEvent *event)
{
    Form_QueryUnload();
    event->accept();
    if (!unloading_) {
        unloading_ = true;
        if (closedByUser)
            closedByUser();
    }
}
