/*
 * Shows a fixed-size modal box whose bell picture is animated by a timer. The constructor builds
 * the controls once; each non-spontaneous show runs Form_Load, which resets the picture, centres
 * the window and starts the timer. Each timer tick changes picture_ in twips, and placePicture
 * turns that into the label's pixel geometry. Closing goes through done(), which stops the timer.
 */
#include "frm_about.h"

#include "accessible_texts.h"
#include "bell_icon.h"
#include "design_font.h"
#include "splash_texts.h"
#include "twips.h"
#include "window_timer.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace T = SplashTexts;

namespace {

// Design sizes are in twips and are converted with tpp_: at 15 twips to the pixel the client area
// is 255 x 94 pixels.
constexpr double clientWidthTwips = 3825;
constexpr double clientHeightTwips = 1410;
constexpr int pictureIntervalMs = 80;

const QColor windowColour(192, 255, 192);
const QColor buttonColour(255, 255, 255);

} // namespace

void AboutPicture::tick()
{
    // The direction is chosen before the step, so from 480 the width falls in 22 ticks to 18,
    // where another step would go below zero, and then grows back to 480 in 22 more. The left edge
    // goes from 240 to 460 and returns to exactly 240, so the picture does not drift from cycle to
    // cycle.
    if (width - 21 < 0)
        widening = true;
    else if (width + 21 > height)
        widening = false;
    if (widening) {
        width = width + 21;
        left = left - 10;
    } else {
        width = width - 21;
        left = left + 10;
    }
}

frmAbout::frmAbout(WindowTimers &timers, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      tpp_(::twipsPerPixel()), timer1_(timers.create([this] { Timer1_Timer(); }))
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(T::aboutCaption);
    setWindowIcon(QIcon(bellPicture()));
    setModal(true);
    setFont(windowDefaultFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, windowColour);
    setPalette(pal);
    setAutoFillBackground(true);
    setFixedSize(twipsToPx(clientWidthTwips, tpp_), twipsToPx(clientHeightTwips, tpp_));

    const auto label = [this](const char *name, const QString &text, QRect rect) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(rect);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        return l;
    };
    label2_ = label("Label2", T::aboutNotice(QStringLiteral(ZENRIK_VERSION)),
                    twipsRect(840, 480, 2895, 375, tpp_));
    label1_ = label("Label1", T::productLine, twipsRect(720, 120, 2775, 255, tpp_));

    command1_ = new QPushButton(T::ok, this);
    command1_->setObjectName(QStringLiteral("Command1"));
    command1_->setGeometry(twipsRect(1200, 840, 1575, 375, tpp_));
    // The button gets its own palette, so its face is white while the window stays green.
    QPalette white = command1_->palette();
    white.setColor(QPalette::Button, buttonColour);
    command1_->setPalette(white);
    command1_->setDefault(true);
    connect(command1_, &QPushButton::clicked, this, &frmAbout::Command1_Click);

    image1_ = new QLabel(this);
    image1_->setObjectName(QStringLiteral("Image1"));
    // Drawn for the screen's pixels, so a dense screen narrows a picture of its own density.
    image1_->setPixmap(bellPicture(devicePixelRatioF()));
    image1_->setScaledContents(true); // stretched to whatever size the picture has
    image1_->setAccessibleName(AccessibleTexts::bellImage);

    timer1_->setInterval(pictureIntervalMs);
    placePicture();
}

frmAbout::~frmAbout() = default;

void frmAbout::showEvent(QShowEvent *event)
{
    // Shown from closed: the window loads again, so every opening starts from the design.
    if (!event->spontaneous())
        Form_Load();
    QDialog::showEvent(event);
}

void frmAbout::Form_Load()
{
    picture_ = AboutPicture{};
    placePicture();

    if (const QScreen *s = screen()) {
        const QRect area = s->geometry();
        const QPoint at = centredTopLeft(area.size(), frameGeometry().size(), tpp_);
        // The offset is worked out from the screen's size alone, so the screen's origin is added
        // to land on the right screen when there are several.
        move(area.x() + twipsToPx(at.x(), tpp_), area.y() + twipsToPx(at.y(), tpp_));
    }
    timer1_->setEnabled(true);
    picture_.widening = false;
}

void frmAbout::Form_Unload()
{
    timer1_->setEnabled(false);
}

void frmAbout::done(int result)
{
    // The timer stops before the dialog closes, so the picture does not keep moving in a hidden
    // window; the next Form_Load starts it again.
    Form_Unload();
    QDialog::done(result);
}

void frmAbout::Timer1_Timer()
{
    picture_.tick();
    placePicture(); // one move of the label: nothing to hide while it changes
}

void frmAbout::placePicture()
{
    // A picture narrower than a pixel is not shown; its width in twips keeps counting.
    image1_->setGeometry(
        twipsRect(picture_.left, picture_.top, picture_.width, picture_.height, tpp_));
    // Visibility is set anew at each placement, so a picture hidden at zero width comes back once
    // it is a pixel wide.
    image1_->setVisible(image1_->width() > 0);
}
