#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;
class WindowTimer;
class WindowTimers;

// The About box's bell picture, which narrows by 21 twips a tick down past nothing and widens
// back to its height, its left edge moving 10 twips the other way so it stays about centred.
// Sizes in twips, kept in single precision as the window holds them.
struct AboutPicture
{
    float left = 240;
    float top = 240;
    float width = 480;
    float height = 480;
    bool widening = false;
    void tick();
};

// The About box, opened modally from the main window: the product and notice lines, OK, and the
// bell picture that keeps narrowing and widening. Each opening starts afresh from the design.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(WindowTimers &timers, QWidget *parent = nullptr);
    ~frmAbout() override;

    void Form_Load();   // centring, the picture back at its design place, the timer on
    void Form_Unload(); // the timer off
    void Timer1_Timer();
    void Command1_Click() { accept(); }

    const AboutPicture &picture() const { return picture_; }
    const WindowTimer &timer1() const { return *timer1_; }
    double twipsPerPixel() const { return tpp_; }

    void done(int result) override; // OK, Escape and the close button all end here

protected:
    void showEvent(QShowEvent *event) override;

private:
    void placePicture();

    double tpp_;
    std::unique_ptr<WindowTimer> timer1_;
    AboutPicture picture_;
    QLabel *label1_ = nullptr;
    QLabel *label2_ = nullptr;
    QLabel *image1_ = nullptr;
    QPushButton *command1_ = nullptr;
};
