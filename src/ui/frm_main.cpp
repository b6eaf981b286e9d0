#include "frm_main.h"

#include "accessibility.h"
#include "accessible_texts.h"
#include "bell_icon.h"
#include "design_font.h"
#include "dialogs.h"
#include "engine/number_text.h"
#include "entry_pair.h"
#include "frm_about.h"
#include "frm_progress_bar.h"
#include "main_window_texts.h"
#include "opaque_field.h"
#include "parameter_set_commands.h"
#include "progress_state.h"
#include "sound/sound_devices.h"
#include "sound_option_panel.h"
#include "twips.h"
#include "window_platform.h"
#include "window_timer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <limits>

namespace T = MainWindowTexts;
namespace A = AccessibleTexts;

namespace {

constexpr double clientWidthTwips = 4425;
constexpr double clientHeightTwips = 1080;
// The bottom of "<< OPTION" and the margin left above the panel: what the expanded window shows.
constexpr double optionBottomTwips = 3240 + 375;
constexpr double panelMarginTwips = 120;

const QColor windowColour(0, 192, 0);
const QColor shadowColour(224, 224, 224);

QAction *addItem(QMenu *menu, const QString &array, int index, const QString &caption,
                 const QKeySequence &shortcut = {})
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QStringLiteral("%1_%2").arg(array).arg(index));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    return a;
}

// A menu is read by its caption, without the access key's mark.
void nameMenu(QMenu *menu, const QString &caption)
{
    menu->setAccessibleName(QString(caption).remove(u'&'));
}

void addSeparator(QMenu *menu, const QString &array, int index)
{
    menu->addSeparator()->setObjectName(QStringLiteral("%1_%2").arg(array).arg(index));
}

qint32 toInt32(double v)
{
    return qint32(std::clamp(v, double(std::numeric_limits<qint32>::min()),
                             double(std::numeric_limits<qint32>::max())));
}

// The number a pair's text denotes; the spin number when the text holds none in 0..65535 (START
// runs the check before, so this only guards the division by the interval).
qint32 entryNumber(const EntryPair &pair)
{
    const std::optional<double> v = wholeValue(pair.text()->text());
    if (v && *v >= 0 && *v <= 65535)
        return qint32(*v);
    return pair.number();
}

// A number read from a parameter file into an entry pair: its text and its spin control, in step.
void setEntry(EntryPair &pair, qint32 number)
{
    pair.text()->setText(QString::number(number));
    pair.setScrollValue(number - 32768);
}

} // namespace

static_assert(parameterSlotCount == cueSlotCount);

frmMain::frmMain(const MainWindowContext &context, QWidget *parent)
    : QMainWindow(parent), ctx_(context), tpp_(::twipsPerPixel()),
      cuePlayer_(context.timer, context.table, context.devices),
      loop_(context.timer, context.clock, *this, cuePlayer_, this)
{
    endProgram = [] { QCoreApplication::exit(0); };
    runChanged = [](bool) {};
    installAccessibility();
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(bellPicture()));
    buildMenus();
    buildControls();
    parameterSet_ = std::make_unique<ParameterSetCommands>(*this, ctx_.iniData, ctx_.fileDialog,
                                                           ctx_.messageBoxes);
    setFixedSize(twipsToPx(clientWidthTwips, tpp_),
                 menuBarHeight() + twipsToPx(clientHeightTwips, tpp_));
}

frmMain::~frmMain() = default;

void frmMain::buildControls()
{
    client_ = new QWidget(this);
    QPalette pal = client_->palette();
    pal.setColor(QPalette::Window, windowColour);
    client_->setPalette(pal);
    client_->setAutoFillBackground(true);
    setCentralWidget(client_);

    const auto label = [this](const char *name, const QString &text, QRect rect, QFont font) {
        auto *l = new QLabel(text, client_);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(rect);
        l->setFont(font);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    };
    const QFont timeFont = designFont(QStringLiteral("Arial"), 14.25, true);
    // The light copy is made first, so the black caption lies above it as its shadow.
    label5_ = label("Label5", T::timeLabel, twipsRect(170, 220, 975, 375, tpp_), timeFont);
    QPalette shadow = label5_->palette();
    shadow.setColor(QPalette::WindowText, shadowColour);
    label5_->setPalette(shadow);
    label1_ = label("Label1", T::timeLabel, twipsRect(120, 180, 975, 375, tpp_), timeFont);

    txtTime_ = new QLineEdit(client_);
    txtTime_->setObjectName(QStringLiteral("txtTime"));
    txtTime_->setGeometry(twipsRect(1080, 120, 1335, 420, tpp_));
    // The clock's text changes every second of a run; the window's green and the frame around it
    // stay the same. Its digits and colons need no shaping: laid out without it, a new second
    // does not run the shaper, whose code and the font's tables are cold by then (a run costs
    // about a tenth less CPU), and the text looks the same.
    QFont clockFont = designFont(QStringLiteral("Arial"), 12, true);
    clockFont.setStyleStrategy(QFont::PreferNoShaping);
    txtTime_->setFont(clockFont);
    paintOpaqueOnPlainParent(txtTime_);
    // A text box is named by its label, the caption in front of it.
    label1_->setBuddy(txtTime_);
    txtTime_->setAccessibleName(T::timeLabel);
    txtTime_->setAccessibleDescription(A::elapsedTime);

    cmdStart_ = new QPushButton(T::start, client_);
    cmdStart_->setObjectName(QStringLiteral("cmdStart"));
    cmdStart_->setGeometry(twipsRect(2520, 120, 1815, 855, tpp_));
    cmdStart_->setFont(designFont(QStringLiteral("Courier New"), 12, false));
    connect(cmdStart_, &QPushButton::clicked, this, &frmMain::cmdStart_Click);

    label2_ = label("Label2", T::intervalLabel, twipsRect(360, 680, 975, 255, tpp_),
                    designFont(QStringLiteral("Arial"), 9.75, true));

    pitch_ = new EntryPair(client_, QStringLiteral("txtPitch"), QStringLiteral("vscrlPitch"));
    pitch_->text()->setGeometry(twipsRect(1320, 600, 855, 375, tpp_));
    pitch_->text()->setFont(designFont(QStringLiteral("Arial"), 9.75, true));
    pitch_->scroll()->setGeometry(twipsRect(2160, 600, 255, 375, tpp_));
    pitch_->setDesignState(10, QStringLiteral("10"));
    label2_->setBuddy(pitch_->text());
    pitch_->text()->setAccessibleName(T::intervalLabel);
    pitch_->text()->setAccessibleDescription(A::interval);
    pitch_->scroll()->setAccessibleName(T::intervalLabel);
    pitch_->scroll()->setAccessibleDescription(A::intervalSpin);

    // The panel and its button lie below the visible client area until ChangeOption enlarges
    // the window.
    panel_ = new SoundOptionPanel(ctx_.table, ctx_.devices, ctx_.fileDialog, tpp_, client_);
    panel_->setGeometry(twipsRect(120, 1200, 4215, 1935, tpp_));
    panel_->setMessageBoxes(&ctx_.messageBoxes);

    cmdOption_ = new QPushButton(T::option, client_);
    cmdOption_->setObjectName(QStringLiteral("cmdOption"));
    cmdOption_->setGeometry(twipsRect(2760, 3240, 1455, 375, tpp_));
    cmdOption_->setEnabled(false);
    cmdOption_->setAccessibleDescription(A::closeOptions);
    connect(cmdOption_, &QPushButton::clicked, this, &frmMain::cmdOption_Click);
}

void frmMain::buildMenus()
{
    QMenuBar *bar = menuBar();

    mnuTimer_ = bar->addMenu(T::menuTimer);
    mnuTimer_->setObjectName(QStringLiteral("mnuTimer"));
    nameMenu(mnuTimer_, T::menuTimer);
    mnuTimer_->menuAction()->setObjectName(QStringLiteral("mnuTimer"));
    const QString timerItem = QStringLiteral("mnuTimerItem");
    mnuTimerItem_[0] = addItem(mnuTimer_, timerItem, 0, T::menuTimerStart, QKeySequence("Ctrl+R"));
    addSeparator(mnuTimer_, timerItem, 1);
    mnuTimerItem_[2] = addItem(mnuTimer_, timerItem, 2, T::menuTimerOpen, QKeySequence("Ctrl+O"));
    mnuTimerItem_[3] = addItem(mnuTimer_, timerItem, 3, T::menuTimerSave, QKeySequence("Ctrl+S"));
    addSeparator(mnuTimer_, timerItem, 4);
    mnuTimerItem_[9] = addItem(mnuTimer_, timerItem, 9, T::menuTimerExit, QKeySequence("Ctrl+Q"));
    for (int i : {0, 2, 3, 9})
        connect(mnuTimerItem_[i], &QAction::triggered, this, [this, i] { mnuTimerItem_Click(i); });

    mnuOption_ = bar->addMenu(T::menuOption);
    mnuOption_->setObjectName(QStringLiteral("mnuOption"));
    nameMenu(mnuOption_, T::menuOption);
    mnuOption_->menuAction()->setObjectName(QStringLiteral("mnuOption"));
    const QString optionItem = QStringLiteral("mnuOptionItem");
    mnuOptionItem_[0] = addItem(mnuOption_, optionItem, 0, T::menuOptionOption);
    connect(mnuOptionItem_[0], &QAction::triggered, this, [this] { mnuOptionItem_Click(0); });
    addSeparator(mnuOption_, optionItem, 1);
    QMenu *progress = mnuOption_->addMenu(T::menuOptionProgress);
    progress->setObjectName(QStringLiteral("mnuOptionItem_2"));
    nameMenu(progress, T::menuOptionProgress);
    mnuOptionItem_[2] = progress->menuAction();
    mnuOptionItem_[2]->setObjectName(QStringLiteral("mnuOptionItem_2"));

    const QString progressCaptions[4] = {T::progressNone, T::progressFull, T::progressHalf,
                                         T::progressQuarter};
    for (int i = 0; i < 4; ++i) {
        ProgressItem_[i] =
            addItem(progress, QStringLiteral("ProgressItem"), i, progressCaptions[i]);
        ProgressItem_[i]->setCheckable(true);
        connect(ProgressItem_[i], &QAction::triggered, this, [this, i] { ProgressItem_Click(i); });
    }
    ProgressItem_[0]->setChecked(true);

    mnuHelp_ = bar->addMenu(T::menuHelp);
    mnuHelp_->setObjectName(QStringLiteral("mnuHelp"));
    nameMenu(mnuHelp_, T::menuHelp);
    mnuHelp_->menuAction()->setObjectName(QStringLiteral("mnuHelp"));
    const QString helpItem = QStringLiteral("mnuHelpItem");
    mnuHelpItem_[0] = addItem(mnuHelp_, helpItem, 0, T::menuHelpHelp);
    addSeparator(mnuHelp_, helpItem, 1);
    mnuHelpItem_[9] = addItem(mnuHelp_, helpItem, 9, T::menuHelpAbout);
    for (int i : {0, 9})
        connect(mnuHelpItem_[i], &QAction::triggered, this, [this, i] { mnuHelpItem_Click(i); });
}

int frmMain::menuBarHeight() const
{
    return menuBar()->isVisible() ? menuBar()->height() : menuBar()->sizeHint().height();
}

void frmMain::Form_Load()
{
    setWindowTitle(T::caption);
    cmdStart_->setText(T::start);
    centre();

    const double pitchText = wholeValue(pitch_->text()->text()).value_or(pitch_->number());
    pitch_->setScrollValue(toInt32(pitchText) - 32768);
    pitch_->setSpinMinimum(3);

    EntryPair &secOpt = panel_->secOpt();
    secOpt.setScrollValue(-32768);
    ctx_.timer.secOpt = toInt32(leadingWholeValue(secOpt.text()->text()));

    panel_->InitSoundDev();
    ctx_.progress.flagCenter = true;
}

void frmMain::centre()
{
    const QScreen *s = screen();
    if (!s)
        return;
    // The platform window is made first, so the frame counts in the outer size where the
    // platform knows it before the window is mapped.
    winId();
    const QRect area = s->geometry();
    const QRect outer = frameGeometry();
    const qint32 left = centredOffset(area.width() * tpp_ - outer.width() * tpp_);
    const qint32 top = centredOffset(area.height() * tpp_ - outer.height() * tpp_);
    move(area.x() + twipsToPx(left, tpp_), area.y() + twipsToPx(top, tpp_));
}

void frmMain::cmdStart_Click()
{
    if (ctx_.timer.flagTimer)
        stopRun();
    else
        startRun();
}

void frmMain::startRun()
{
    // The interval box may still hold an unchecked text (Ctrl+R with the focus in it): check it
    // first, so every run has an interval of 3 to 65535.
    pitch_->check();

    if (ctx_.progress.progressMode > 0)
        showProgress();
    TimerState &t = ctx_.timer;
    t.flagTimer = true;
    cmdStart_->setText(T::stop);
    txtTime_->setText(T::startTime);
    t.intervalSec = entryNumber(*pitch_);
    t.secOpt = entryNumber(panel_->secOpt());
    lockForRun(true);
    loop_.begin(1000);
    runChanged(true);
}

void frmMain::lockForRun(bool running)
{
    pitch_->setEnabled(!running);
    mnuTimerItem_[0]->setText(running ? T::menuTimerStop : T::menuTimerStartAgain);
    mnuTimerItem_[2]->setEnabled(!running);
    mnuTimerItem_[3]->setEnabled(!running);
    mnuHelp_->menuAction()->setEnabled(!running);
    mnuOption_->menuAction()->setEnabled(!running);
}

void frmMain::stopRun()
{
    // The run goes on while the question is open: the tick loop's timer fires inside the box.
    if (!ctx_.messageBoxes.question(this, T::stopTitle, T::stopQuestion))
        return;
    if (!ctx_.timer.flagTimer)
        return; // ended while the question was open

    ctx_.timer.flagTimer = false;
    loop_.end();
    runChanged(false);
    cmdStart_->setText(T::start);
    lockForRun(false);
    ctx_.devices.midiStop();
    if (ctx_.progress.progressMode > 0)
        unloadProgress();
}

void frmMain::showProgress()
{
    // The centre of the outer window in twips, where the progress window is centred.
    const QRect outer = frameGeometry();
    TimerState &t = ctx_.timer;
    t.centerX = float(outer.x() * tpp_ + double(qint32(nearestEven(outer.width() * tpp_)) / 2));
    t.centerY = float(outer.y() * tpp_ + double(qint32(nearestEven(outer.height() * tpp_)) / 2));
    QScreen *onScreen = QGuiApplication::screenAt(outer.center());
    progressBar_ =
        std::make_unique<frmProgressBar>(ctx_.progress, t, dial_, onScreen ? onScreen : screen());
    progressBar_->restoreMain = [this] { restoreFromProgress(); };
    progressBar_->closedByUser = [this] {
        // Closed by the window manager: the run goes on with nothing drawn until the next START,
        // and this window comes back so that something of the program is on the screen.
        progressBar_.release()->deleteLater();
        restoreFromProgress();
    };
    progressBar_->showForRun();
    // Where the window system cannot give a minimised window back (Wayland), the main window
    // stays up, so that STOP is always in reach.
    if (canRestoreMinimised(QGuiApplication::platformName()))
        showMinimized();
}

void frmMain::unloadProgress()
{
    if (!progressBar_)
        return;
    progressBar_->unload();
    progressBar_.reset();
}

void frmMain::restoreFromProgress()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    raise();
    activateWindow();
}

bool frmMain::progressShown() const
{
    return ctx_.progress.progressMode >= 1;
}

void frmMain::dialStep()
{
    if (!progressBar_)
        return;
    progressBar_->dialStep();
    progressBar_->Timer1_Timer();
}

void frmMain::showTime(const QString &text)
{
    txtTime_->setText(text);
}

void frmMain::mnuTimerItem_Click(int index)
{
    switch (index) {
    case 0:
        cmdStart_Click();
        break;
    case 2:
        parameterSet_->Open();
        break;
    case 3:
        parameterSet_->Save();
        break;
    case 9:
        runChanged(false);
        endProgram(); // at once, without the close steps
        break;
    default:
        break;
    }
}

void frmMain::openParameterFile(const QString &path)
{
    parameterSet_->openFile(path);
}

SaveValues frmMain::shownParameterSet() const
{
    SaveValues values;
    values.soundFile = ctx_.table.soundFile;
    values.leadTimeText = panel_->secOpt().text()->text();
    values.intervalText = pitch_->text()->text(); // as it stands, checked or not
    values.progressMode = ctx_.progress.progressMode;
    values.progressLeft = ctx_.progress.progressLeft;
    values.progressTop = ctx_.progress.progressTop;
    return values;
}

QList<LoadFallback> frmMain::applyParameterSet(const OpenValues &values)
{
    const QList<LoadFallback> lost = panel_->loadFiles(values.soundFile);
    if (values.leadTime)
        setEntry(panel_->secOpt(), *values.leadTime);
    if (values.interval)
        setEntry(*pitch_, *values.interval);
    ProgressState &progress = ctx_.progress;
    if (values.progressMode)
        ProgressItem_Click(*values.progressMode);
    progress.flagCenter = progress.progressMode == 0;
    if (values.progressLeft)
        progress.progressLeft = *values.progressLeft;
    if (values.progressTop)
        progress.progressTop = *values.progressTop;
    return lost;
}

void frmMain::showParameterFileName(const QString &fileName)
{
    setWindowTitle(T::caption + QStringLiteral(" (") + fileName + u')');
}

void frmMain::mnuOptionItem_Click(int index)
{
    if (index == 0)
        ChangeOption();
}

void frmMain::ProgressItem_Click(int index)
{
    for (int i = 0; i < int(ProgressItem_.size()); ++i)
        ProgressItem_[i]->setChecked(i == index);
    ctx_.progress.progressMode = qint16(index);
}

void frmMain::mnuHelpItem_Click(int index)
{
    if (index == 0) {
        ctx_.messageBoxes.information(this, T::helpTitle, T::helpText);
    } else if (index == 9) {
        frmAbout about(qtWindowTimers(), this);
        about.exec(); // modal: returns when the box is closed
    }
}

void frmMain::ChangeOption()
{
    const bool expand = !flagOption_;
    cmdStart_->setEnabled(!expand);
    mnuTimerItem_[0]->setEnabled(!expand);
    flagOption_ = expand;
    if (expand) {
        collapsedHeight_ = height();
        const int frameExtra = frameGeometry().height() - height();
        const int showingPanel =
            frameExtra + menuBarHeight() + twipsToPx(optionBottomTwips + panelMarginTwips, tpp_);
        setFixedHeight(expandedOuterHeight(frameGeometry().height(), showingPanel) - frameExtra);
    } else {
        setFixedHeight(collapsedHeight_);
    }
    panel_->setControlsEnabled(expand);
    cmdOption_->setEnabled(expand);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    ctx_.devices.midiClose();
    ctx_.timer.flagTimer = false;
    loop_.end();
    runChanged(false);
    if (ctx_.progress.progressMode > 0)
        unloadProgress();
    event->accept();
    endProgram();
}
