#pragma once

#include "progress_dial.h"
#include "progress_layout.h"

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QWidget>
#include <functional>

class QScreen;
struct ProgressState;
struct TimerState;

// The progress window of a timer run: a frameless window cut to an ellipse, off the task bar,
// with a black face that keeps the dial (a backing image, repainted from it) and a blinking bell
// painted in its middle. A right press, a character key or a press inside the bell brings the
// main window back; a left press elsewhere drags the window while the run goes on. It lives from
// START to its unload, which stores its position.
class frmProgressBar : public QWidget
{
    Q_OBJECT
public:
    // The window lays itself out on `screen`, the one that holds the main window's centre.
    frmProgressBar(ProgressState &progress, const TimerState &timer, DialMemory &dial,
                   QScreen *screen);
    ~frmProgressBar() override;

    // Brings the main window back (window state normal). Set by the main window.
    std::function<void()> restoreMain;
    // Called when the window was closed other than by unload() (the window manager, Alt+F4),
    // after it stored its position. The owner then lets it go.
    std::function<void()> closedByUser;

    // Lays the window out, keeps it off the task bar and shows it.
    void showForRun();
    // Stores the position and closes the window (STOP, the main window closing).
    void unload();

    // The dial for the second just processed, then the bell's blink in the same wake-up.
    void dialStep();
    void Timer1_Timer();
    void imgBell_Click();

    // What tests read.
    const ProgressLayout &layout() const { return layout_; }
    const TimerState &timerState() const { return timer_; } // what the dial shows
    const QImage &face() const { return face_; }
    bool bellShown() const { return bellShown_; }
    double twipsPerPixelX() const { return tppX_; }
    QRect bellRectPx() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_MouseDown(Qt::MouseButton button, QPointF twips);
    void Form_QueryUnload();
    void applyFace(); // the mask and a black backing image at the laid-out size
    void drawHub(QPainter &painter, const EllipseFigure &hub);
    bool onBell(QPointF twips) const;
    QPointF toTwips(QPointF px) const;

    ProgressState &progress_;
    const TimerState &timer_;
    DialMemory &dial_;
    QScreen *screen_;
    double tppX_;
    double tppY_;
    ProgressLayout layout_;
    QImage face_;
    QImage hub_; // the hub as drawn, kept from one step to the next (null: not drawn yet)
    QPixmap bell_;
    bool bellShown_ = false;
    bool flagBlink_ = false;
    bool unloading_ = false;
    bool pressOnBell_ = false;
    bool manualDrag_ = false;
    QPoint dragOffset_;
    QPoint placedPx_; // where the layout put the window, to tell a move from it
};
