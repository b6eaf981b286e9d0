#pragma once

#include <QColor>
#include <QLineF>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QLabel;
class WindowTimer;
class WindowTimers;

// The four lines of the splash's raised frame, moved to the window's edges by the inset a (one
// pixel of the lines' two, in twips): light left and top, dark right and bottom. In twips.
struct SplashFrame
{
    double inset = 0;
    std::array<QLineF, 4> lines; // Line1 left, Line2 top, Line3 right, Line4 bottom
};
SplashFrame splashFrame(double width, double height, double tpp);

// The pulse of "SOFT WARE": a level that climbs by 16 from 0 to 240 and falls back, one step a
// tick. A tick that starts at level 0 also asks for the main window to be loaded.
struct SplashPulse
{
    qint16 level = 0;
    qint16 step = 0;
    struct Tick
    {
        QColor colour;
        bool loadMain;
    };
    Tick tick();
};

// What the splash starts: the main window, loaded without showing it on the first tick (loading
// it again does nothing), and shown when the splash ends.
struct SplashSteps
{
    std::function<void()> loadMain;
    std::function<void()> showMain;
};

// The opening splash: a frameless light-green panel with no task-bar entry, up for 3000 ms while
// "SOFT WARE" pulses; it loads the main window on its first tick and shows it at the end. Made
// with new: it frees itself when it unloads.
class frmOpening : public QWidget
{
    Q_OBJECT
public:
    frmOpening(WindowTimers &timers, SplashSteps steps, QWidget *parent = nullptr);
    ~frmOpening() override;

    // The frame, the icon, the centring and the end timer; the pulse timer starts here too.
    void Form_Load();
    void Timer1_Timer(); // the end: unload, then show the main window
    void Timer2_Timer(); // every 60 ms: the pulse, and the main window's load

    bool unloaded() const { return unloaded_; }
    const WindowTimer &timer1() const { return *timer1_; }
    const WindowTimer &timer2() const { return *timer2_; }
    const SplashFrame &frame() const { return frame_; }
    double twipsPerPixel() const { return tpp_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // A close request (Alt+F4) ends the splash early: the main window comes up at once.
    void closeEvent(QCloseEvent *event) override;

private:
    void unload();

    double tpp_;
    SplashSteps steps_;
    std::unique_ptr<WindowTimer> timer1_;
    std::unique_ptr<WindowTimer> timer2_;
    SplashPulse pulse_;
    SplashFrame frame_;
    bool unloaded_ = false;

    QLabel *label1_ = nullptr;
    QLabel *label2_ = nullptr;
    QLabel *label3_ = nullptr;
    QLabel *label4_ = nullptr;
    QLabel *image1_ = nullptr;
};
