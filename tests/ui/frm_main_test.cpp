/*
 * Runs the main window through clicks, shortcuts and menu triggers, then compares its controls,
 * the shared timer and progress states, the recorded message boxes and the log of the sound
 * devices. Time is moved by hand: a test notes the clock at START, sets it to a later second and
 * runs one pass of the timer loop, so no test waits for real seconds to go by. Answers to a
 * question box have to be set before the click that asks it, because the box is answered inside
 * that click. Two helpers compare the whole idle and running state, so that one forgotten control
 * fails every test that starts or stops.
 */
#include "engine/clock.h"
#include "engine/timer_state.h"
#include "recording_sound_devices.h"
#include "shown_main_window.h"
#include "sound/cue_table.h"
#include "test_files.h"
#include "ui/dialogs.h"
#include "ui/entry_pair.h"
#include "ui/frm_about.h"
#include "ui/frm_main.h"
#include "ui/frm_progress_bar.h"
#include "ui/progress_state.h"
#include "ui/sound_option_panel.h"
#include "ui/twips.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

namespace {

// The main window over test devices, loaded and shown as the program does it.
class FrmMainTest : public ShownMainWindowTest
{
protected:
    QAction *action(const char *name) const { return find<QAction>(name); }
    QPushButton *cmdStart() const { return find<QPushButton>("cmdStart"); }
    QLineEdit *txtTime() const { return find<QLineEdit>("txtTime"); }
    QLineEdit *txtPitch() const { return find<QLineEdit>("txtPitch"); }
    QScrollBar *vscrlPitch() const { return find<QScrollBar>("vscrlPitch"); }
    // Counts the log entries that equal "beep" exactly; wave and midifile entries hold other text
    // and are left out. Tests compare the count before and after a step, as the log keeps growing
    // through a run.
    qsizetype beeps() const { return devices.log.count(QStringLiteral("beep")); }

    // Moves the clock to `second` whole seconds after START and lets the loop pass.
    void passAt(int second)
    {
        // The cast comes before the multiplication, so the product is made in 64 bits. With a
        // start at 123456, second 7 sets the clock to 130456.
        clock.set(startMs + qint64(second) * 1000);
        window.timerLoop().pass();
    }
    void start()
    {
        // Read before the click, so that passAt counts from the same clock value as the run. A
        // second start() reads it anew, wherever the clock stands by then.
        startMs = clock.nowMs();
        QTest::mouseClick(cmdStart(), Qt::LeftButton);
    }

    // The state of every control that the start and stop operations change.
    void expectIdle(const char *menuStart)
    {
        // The Start item's text is a parameter because it differs between two idle states:
        // "&Start" after loading, and "Start", without the mnemonic, once a run has been stopped.
        EXPECT_FALSE(timer.flagTimer);
        EXPECT_EQ(cmdStart()->text(), QStringLiteral("START"));
        EXPECT_TRUE(cmdStart()->isEnabled());
        EXPECT_TRUE(txtPitch()->isEnabled());
        EXPECT_TRUE(vscrlPitch()->isEnabled());
        EXPECT_EQ(action("mnuTimerItem_0")->text(), QString::fromLatin1(menuStart));
        // A run disables some of these and leaves others enabled; at idle they must all be
        // enabled, whichever way the window came there.
        for (const char *name : {"mnuTimerItem_0", "mnuTimerItem_2", "mnuTimerItem_3",
                                 "mnuTimerItem_9", "mnuOption", "mnuHelp"})
            EXPECT_TRUE(action(name)->isEnabled()) << name;
        EXPECT_FALSE(window.timerLoop().armed());
    }
    void expectRunning()
    {
        EXPECT_TRUE(timer.flagTimer);
        EXPECT_EQ(cmdStart()->text(), QStringLiteral("STOP"));
        EXPECT_TRUE(cmdStart()->isEnabled());
        EXPECT_FALSE(txtPitch()->isEnabled());
        EXPECT_FALSE(vscrlPitch()->isEnabled());
        EXPECT_EQ(action("mnuTimerItem_0")->text(), QStringLiteral("Stop"));
        EXPECT_TRUE(action("mnuTimerItem_0")->isEnabled());
        // Exit stays available during a run, as does the first item, which now stops it. The items
        // that open, save, set options or show help are off until the run ends.
        EXPECT_TRUE(action("mnuTimerItem_9")->isEnabled());
        for (const char *name : {"mnuTimerItem_2", "mnuTimerItem_3", "mnuOption", "mnuHelp"})
            EXPECT_FALSE(action(name)->isEnabled()) << name;
        EXPECT_TRUE(window.timerLoop().armed());
    }

    // Clock value in milliseconds that passAt counts from. It stays 0 in a test that starts the
    // run by other means than start().
    qint64 startMs = 0;
};

TEST_F(FrmMainTest, LoadSetsCaptionEntriesAndPlacement)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zenrik ver.1.20"));
    EXPECT_EQ(txtPitch()->text(), QStringLiteral("10"));
    // The scroll value is the number shifted down by 32768: 10 - 32768 = -32758 here, and 0 -
    // 32768 = -32768 for the lead time below.
    EXPECT_EQ(window.pitch().scrollValue(), -32758);
    EXPECT_EQ(window.pitch().spinMinimum(), 3);
    EXPECT_EQ(find<QLineEdit>("txtSecOpt")->text(), QStringLiteral("0"));
    EXPECT_EQ(window.panel().secOpt().scrollValue(), -32768);
    EXPECT_EQ(timer.secOpt, 0);
    EXPECT_TRUE(progress.flagCenter);
    EXPECT_EQ(txtTime()->text(), QString());
    for (int slot = 0; slot < cueSlotCount; ++slot)
        EXPECT_EQ(table.soundKind[slot], Beep);
    expectIdle("&Start");

    // Centred on the screen (to a pixel: the halves are truncated).
    const QRect screen = window.screen()->geometry();
    const QRect outer = window.frameGeometry();
    // The window's own rounding may differ from this integer division by one pixel. On a screen
    // 1280 wide, a frame of 297 leaves 983, whose half, 491.5, becomes 491 here.
    EXPECT_LE(std::abs(outer.left() - screen.left() - (screen.width() - outer.width()) / 2), 1);
    EXPECT_LE(std::abs(outer.top() - screen.top() - (screen.height() - outer.height()) / 2), 1);
}

TEST_F(FrmMainTest, LaysOutTheClientAreaInTwips)
{
    const double tpp = window.twipsPerPixel();
    // Sizes are given in twips and turned into pixels with the window's own factor, so the test
    // holds at other screen resolutions. At 15 twips to the pixel, 4425 by 1080 is 295 by 72
    // pixels.
    EXPECT_EQ(window.centralWidget()->size(), QSize(twipsToPx(4425, tpp), twipsToPx(1080, tpp)));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()); // fixed size
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window.centralWidget()->palette().color(QPalette::Window), QColor(0, 192, 0));

    // Positions in twips within the client area. Frame1 and cmdOption start at 1200 and 3240,
    // below the collapsed height of 1080, so they have their places before the window is expanded
    // to show them. Label5 is Label1 moved by 50 and 40 twips.
    const struct
    {
        const char *name;
        int left, top, width, height;
    } controls[] = {
        {"Label1", 120, 180, 975, 375},       {"Label5", 170, 220, 975, 375},
        {"txtTime", 1080, 120, 1335, 420},    {"cmdStart", 2520, 120, 1815, 855},
        {"Label2", 360, 680, 975, 255},       {"txtPitch", 1320, 600, 855, 375},
        {"vscrlPitch", 2160, 600, 255, 375},  {"Frame1", 120, 1200, 4215, 1935},
        {"cmdOption", 2760, 3240, 1455, 375},
    };
    for (const auto &c : controls) {
        const QWidget *w = find<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), twipsRect(c.left, c.top, c.width, c.height, tpp)) << c.name;
    }
    EXPECT_EQ(find<QLabel>("Label1")->text(), QStringLiteral("TIME :"));
    EXPECT_EQ(find<QLabel>("Label5")->text(), QStringLiteral("TIME :"));
    EXPECT_EQ(find<QLabel>("Label2")->text(), QStringLiteral("Interval :"));
    EXPECT_EQ(find<QPushButton>("cmdOption")->text(), QStringLiteral("<< OPTION"));
    EXPECT_FALSE(find<QPushButton>("cmdOption")->isEnabled());
    EXPECT_EQ(find<QLabel>("Label5")->palette().color(QPalette::WindowText), QColor(224, 224, 224));
    // The light copy lies under the black caption.
    const QObjectList &children = window.centralWidget()->children();
    // Qt paints sibling widgets in the order of the parent's child list, so the one with the lower
    // index lies beneath. Creating the two labels the other way round would put the light text on
    // top.
    EXPECT_LT(children.indexOf(find<QLabel>("Label5")), children.indexOf(find<QLabel>("Label1")));
    EXPECT_DOUBLE_EQ(find<QLabel>("Label1")->font().pointSizeF(), 14.25);
    EXPECT_TRUE(find<QLabel>("Label1")->font().bold());
    EXPECT_EQ(cmdStart()->font().families().value(0), QStringLiteral("Courier New"));
    EXPECT_FALSE(window.windowIcon().isNull());
}

TEST_F(FrmMainTest, StartStopCycleCountsTheClockAndCuesTheIntervalEnds)
{
    clock.set(123456); // any origin: the run counts from START
    start();
    expectRunning();
    EXPECT_EQ(txtTime()->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(timer.intervalSec, 10);
    EXPECT_EQ(timer.secOpt, 0);

    // One millisecond short of a second still shows zero: elapsed time is cut down to whole
    // seconds, not rounded.
    clock.set(startMs + 999);
    window.timerLoop().pass();
    EXPECT_EQ(txtTime()->text(), QStringLiteral("00:00:00"));

    QList<int> beepSeconds;
    // One pass for each second, over two whole intervals of 10 and the first second of a third.
    // Passing them one by one matters, since a cue belongs to its own second.
    for (int s = 1; s <= 21; ++s) {
        const qsizetype before = beeps();
        passAt(s);
        EXPECT_EQ(txtTime()->text(), QStringLiteral("00:00:%1").arg(s, 2, 10, QLatin1Char('0')));
        if (beeps() > before)
            beepSeconds << s;
    }
    // Within an interval of 10 the cues fall on the three seconds before the end and on the end
    // itself: 7, 8, 9, 10, then the same plus 10. Second 21 opens the next interval and is silent.
    EXPECT_EQ(beepSeconds, (QList<int>{7, 8, 9, 10, 17, 18, 19, 20}));

    boxes.answers = {true};
    QTest::mouseClick(cmdStart(), Qt::LeftButton);
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("question|Stop?|止めてもいいですか？")});
    expectIdle("Start");
    EXPECT_EQ(devices.log.last(), QStringLiteral("stop midifile"));
    EXPECT_EQ(txtTime()->text(), QStringLiteral("00:00:21"));

    // Nothing is processed after the confirmed STOP.
    const QStringList logAtStop = devices.log;
    // 27 and 30 would both be cue seconds if the run were still going (20 + 7 and 20 + 10), so an
    // unchanged log shows that the passes did nothing.
    passAt(27);
    passAt(30);
    EXPECT_EQ(txtTime()->text(), QStringLiteral("00:00:21"));
    EXPECT_EQ(devices.log, logAtStop);

    // The clock now stands 30 s after the first START, and the display must still begin at zero: a
    // new run takes a new origin and keeps nothing of the old one.
    start();
    EXPECT_EQ(txtTime()->text(), QStringLiteral("00:00:00"));
    expectRunning();
}

// Counts the paint events of the widgets it watches.
class PaintCount : public QObject
{
public:
    // Puts itself as event filter on each given widget and enters it with a count of 0, so that a
    // widget never painted is still in the map. The widgets are not owned and have to be alive
    // while events are counted.
    explicit PaintCount(std::initializer_list<QWidget *> watched)
    {
        for (QWidget *w : watched) {
            w->installEventFilter(this);
            counts[w] = 0;
        }
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[watched];
        // False hands the event on to the widget. True would swallow the paint event and leave the
        // widget undrawn.
        return false;
    }
    std::map<QObject *, int> counts;
};

// Each second of a run changes the clock's text alone: the captions beside it and the green
// beneath it are not painted again for it.
TEST_F(FrmMainTest, ANewSecondRepaintsTheClockAlone)
{
    // An unexposed window gets no paint events, so counting before this point would show zeros
    // that prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *label1 = find<QLabel>("Label1");
    auto *label5 = find<QLabel>("Label5");
    PaintCount painted{txtTime(), label1, label5, window.centralWidget()};
    start();
    passAt(1);
    // Painting comes later from the event loop, so this waits until the first second has reached
    // the clock field before the counts are cleared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted.counts[txtTime()] > 0; }));
    window.repaint(); // what START changed, painted now
    // Cleared after the forced repaint. A paint still pending from START would otherwise arrive
    // later and be counted against second 2. The reference in the binding is what makes the write
    // reach the map.
    for (auto &[widget, count] : painted.counts)
        count = 0;
    passAt(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted.counts[txtTime()] > 0; }));
    EXPECT_EQ(txtTime()->text(), QStringLiteral("00:00:02"));
    // Checked once the clock field is known to have been painted, so these zeros do not merely
    // mean that no painting has taken place yet.
    EXPECT_EQ(painted.counts[label1], 0);
    EXPECT_EQ(painted.counts[label5], 0);
    EXPECT_EQ(painted.counts[window.centralWidget()], 0);
}

// The clock's font skips shaping; its texts look as the same font's shaped ones, pixel for pixel,
// for every digit in every place.
TEST_F(FrmMainTest, TheClockLooksAsWithAShapedFont)
{
    const QFont unshaped = txtTime()->font();
    EXPECT_TRUE(unshaped.styleStrategy() & QFont::PreferNoShaping);
    // The copy keeps family, size and weight; the style strategy is the one thing changed, so a
    // difference in the pictures can come from shaping alone.
    QFont shaped = unshaped;
    shaped.setStyleStrategy(QFont::PreferDefault);
    QLineEdit plain, unshapedField;
    plain.setFont(shaped);
    unshapedField.setFont(unshaped);
    for (QLineEdit *field : {&plain, &unshapedField})
        field->resize(txtTime()->size());
    for (const char *text : {"00:00:00", "01:23:45", "06:07:08", "09:59:59", "100:00:00"}) {
        plain.setText(QString::fromLatin1(text));
        unshapedField.setText(QString::fromLatin1(text));
        // grab() renders a widget into a pixmap without showing it, so the two fields need no
        // window of their own. Comparing the images compares every pixel, background and frame
        // included.
        EXPECT_EQ(unshapedField.grab().toImage(), plain.grab().toImage()) << text;
    }
}

TEST_F(FrmMainTest, SecondsGoOnWhileTheStopQuestionIsOpenAndCancelChangesNothing)
{
    start();
    passAt(6);
    // Runs while the stop question is open, in place of a user who takes two seconds to answer.
    // The loop has to stay armed during that time.
    boxes.whileOpen = [this] {
        passAt(7); // the user has not answered yet
        passAt(8);
    };
    boxes.answers = {false};
    // Taken at second 6, before the first cue of the interval, so the two beeps counted below are
    // those of seconds 7 and 8.
    const qsizetype before = beeps();
    QTest::mouseClick(cmdStart(), Qt::LeftButton);
    EXPECT_EQ(beeps(), before + 2); // the cues at 7 and 8 were played inside the open box
    EXPECT_EQ(txtTime()->text(), QStringLiteral("00:00:08"));
    expectRunning();

    // Confirmed with a second processed inside the box: that one counts, nothing after it.
    boxes.whileOpen = [this] { passAt(9); };
    boxes.answers = {true};
    QTest::mouseClick(cmdStart(), Qt::LeftButton);
    EXPECT_EQ(txtTime()->text(), QStringLiteral("00:00:09"));
    expectIdle("Start");
    const QStringList logAtStop = devices.log;
    // Second 10 ends the interval and would sound a cue in a live run; neither the log nor the
    // clock text may change.
    passAt(10);
    EXPECT_EQ(devices.log, logAtStop);
    EXPECT_EQ(txtTime()->text(), QStringLiteral("00:00:09"));
}

TEST_F(FrmMainTest, CtrlRChecksTheIntervalTextBeforeStarting)
{
    // Text typed, text shown after START, and interval used. The order matters: "7.5" becomes 8,
    // and the too large "99999999999" then falls back to that 8, not to 10. "2.5" lies below the
    // minimum of 3 and gives back the former 10. "010" counts as 10 and keeps its leading zero on
    // show.
    const struct
    {
        const char *typed, *shown;
        qint32 interval;
    } cases[] = {{"0", "10", 10}, {"abc", "10", 10},       {"", "10", 10},    {"2.5", "10", 10},
                 {"7.5", "8", 8}, {"99999999999", "8", 8}, {"010", "010", 10}};
    for (const auto &c : cases) {
        // Brings the number back to 10 for a case that expects 10. It acts before "010", where the
        // two cases before it have left 8.
        if (c.interval == 10 && window.pitch().number() != 10)
            window.pitch().setNumber(10);
        txtPitch()->setFocus();
        ASSERT_TRUE(txtPitch()->hasFocus());
        txtPitch()->selectAll();
        QTest::keyClick(txtPitch(), Qt::Key_Delete);
        QTest::keyClicks(txtPitch(), QString::fromUtf8(c.typed));
        // Sent to the field while it still has the focus: neither Return nor a change of focus has
        // confirmed the typed text, so it is START by shortcut that has to check it.
        QTest::keyClick(txtPitch(), Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(timer.flagTimer) << c.typed;
        EXPECT_EQ(timer.intervalSec, c.interval) << c.typed;
        EXPECT_EQ(txtPitch()->text(), QString::fromUtf8(c.shown)) << c.typed;
        // The run was started by key and not by start(), so startMs is still 0 and this pass runs
        // with the clock at 0.
        passAt(0);
        boxes.answers = {true};
        // Sent to the window, because the interval field is disabled during a run and no longer
        // takes keys. The run must end here, or the next case would type into a disabled field.
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier); // Ctrl+R again stops
        ASSERT_FALSE(timer.flagTimer) << c.typed;
    }
}

TEST_F(FrmMainTest, LeadTimeFromItsBoxChoosesTheLeadTimeSchedule)
{
    QTemporaryDir dir;
    const QString lead = dir.filePath(QStringLiteral("lead.wav"));
    // The content need not be a playable sound: what is compared below is the line in the device
    // log, which holds the path.
    ASSERT_TRUE(test_files::writeFile(lead, "RIFF"));
    table.soundKind[4] = Wave;
    table.soundFile[4] = lead;
    // Set before START, which takes the value over into timer.secOpt.
    window.panel().secOpt().setNumber(5);
    start();
    EXPECT_EQ(timer.secOpt, 5);
    // Run before the log size is noted, so that whatever the earlier seconds log is left out. The
    // single entry added at second 5 of the 10 second interval is then the lead time cue.
    passAt(4);
    const qsizetype before = devices.log.size();
    passAt(5);
    ASSERT_EQ(devices.log.size(), before + 1);
    EXPECT_EQ(devices.log.last(), QStringLiteral("wave 17 ") + lead);
}

TEST_F(FrmMainTest, HelpShowsTheFourLines)
{
    action("mnuHelpItem_0")->trigger();
    const QString expected =
        QStringLiteral("information|HELP (Zenrik)|"
                       "・「TIME:」にはタイマーを開始してからの時間を示します。\r\n"
                       "・「Interval」の単位は「秒」です。\r\n"
                       "・タイマーの開始はSTARTボタンを押してください。\r\n"
                       "\u3000また、タイマーを止めるときはSTOPボタンを押してください。");
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0], expected);
    // Takes everything from the third field on, which is the text without kind and title. A line
    // break at its end would give a fifth, empty line.
    const QStringList lines = boxes.shown[0].section(u'|', 2).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[3].front(), QChar(0x3000));
    EXPECT_FALSE(lines[3].endsWith(u'\n'));
}

TEST_F(FrmMainTest, AboutOpensItsBoxModallyOverTheMainWindow)
{
    // Filled in by the lambda that runs inside the open box. If that never finds the box, they
    // keep these values and the expectations after the trigger fail.
    QString seen;
    bool modal = false;
    bool blocked = false;
    // The box is modal: what is checked inside it runs from the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto *about = qobject_cast<frmAbout *>(QApplication::activeModalWidget());
        if (!about)
            return;
        seen = about->windowTitle();
        modal = about->isModal() && about->parentWidget() == &window;
        blocked = QApplication::activeModalWidget() != &window;
        // Closes the box from within. The trigger below does not return until the box is gone, so
        // the test could not do this afterwards.
        about->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    });
    QTimer bail; // never hang the suite: close any box still open after 5 s
    bail.setSingleShot(true);
    QObject::connect(&bail, &QTimer::timeout, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    // Both timers have to be set up before the trigger, which blocks while the box is open; its
    // event loop is what lets them fire.
    bail.start(5000);
    action("mnuHelpItem_9")->trigger();
    EXPECT_EQ(seen, QStringLiteral("Zenrik について"));
    EXPECT_TRUE(modal);
    EXPECT_TRUE(blocked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxes.shown.isEmpty()); // a window of its own, not a message box
}

TEST_F(FrmMainTest, MenusCarryCaptionsShortcutsAndNames)
{
    const struct
    {
        const char *menu, *title;
        // Separators are listed too, since they are actions with names of their own and hold a
        // place in the order.
        QStringList items; // object names in menu order
    } menus[] = {
        {"mnuTimer",
         "&Timer",
         {"mnuTimerItem_0", "mnuTimerItem_1", "mnuTimerItem_2", "mnuTimerItem_3", "mnuTimerItem_4",
          "mnuTimerItem_9"}},
        {"mnuOption", "&Option", {"mnuOptionItem_0", "mnuOptionItem_1", "mnuOptionItem_2"}},
        {"mnuOptionItem_2",
         "&Progress bar",
         {"ProgressItem_0", "ProgressItem_1", "ProgressItem_2", "ProgressItem_3"}},
        {"mnuHelp", "&Help", {"mnuHelpItem_0", "mnuHelpItem_1", "mnuHelpItem_9"}},
    };
    QStringList barMenus;
    for (QAction *a : window.menuBar()->actions())
        barMenus << a->objectName();
    EXPECT_EQ(barMenus, (QStringList{"mnuTimer", "mnuOption", "mnuHelp"}));
    for (const auto &m : menus) {
        // mnuOptionItem_2 names both the submenu and the action that opens it. The type given to
        // find decides which one is returned: the menu here, the action in the second table.
        const QMenu *menu = find<QMenu>(m.menu);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), QString::fromLatin1(m.title));
        QStringList names;
        for (QAction *a : menu->actions())
            names << a->objectName();
        EXPECT_EQ(names, m.items) << m.menu;
    }

    const struct
    {
        const char *name, *caption, *shortcut;
        bool separator;
    } items[] = {
        {"mnuTimerItem_0", "&Start", "Ctrl+R", false},
        {"mnuTimerItem_1", "", "", true},
        {"mnuTimerItem_2", "&Open", "Ctrl+O", false},
        {"mnuTimerItem_3", "&Save", "Ctrl+S", false},
        {"mnuTimerItem_4", "", "", true},
        {"mnuTimerItem_9", "E&xit", "Ctrl+Q", false},
        {"mnuOptionItem_0", "&Option", "", false},
        {"mnuOptionItem_1", "", "", true},
        {"mnuOptionItem_2", "&Progress bar", "", false},
        {"ProgressItem_0", "NONE", "", false},
        {"ProgressItem_1", "&Full", "", false},
        {"ProgressItem_2", "1/&2", "", false},
        {"ProgressItem_3", "1/&4", "", false},
        {"mnuHelpItem_0", "&Help", "", false},
        {"mnuHelpItem_1", "", "", true},
        {"mnuHelpItem_9", "&About", "", false},
    };
    for (const auto &i : items) {
        const QAction *a = action(i.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->isSeparator(), i.separator) << i.name;
        if (!i.separator) {
            EXPECT_EQ(a->text(), QString::fromUtf8(i.caption)) << i.name;
        }
        // An empty string makes an empty key sequence, so an item listed without a shortcut must
        // really have none; separators are held to this as well.
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(i.shortcut))) << i.name;
    }
}

TEST_F(FrmMainTest, ProgressItemsKeepExactlyOneCheckMark)
{
    // Collects the numbers of all checked items rather than the first one found, so that two marks
    // at once, or none, fail the comparison with a list of one.
    const auto checked = [this] {
        QList<int> on;
        for (int i = 0; i < 4; ++i) {
            if (action(QStringLiteral("ProgressItem_%1").arg(i).toLatin1().constData())
                    ->isChecked())
                on << i;
        }
        return on;
    };
    EXPECT_EQ(checked(), QList<int>{0});
    EXPECT_EQ(progress.progressMode, 0);
    // 2 comes twice because triggering a checkable action normally toggles it: choosing the
    // current item again must keep its mark. The closing 0 returns to no progress window.
    for (int choice : {2, 2, 3, 1, 0}) {
        action(QStringLiteral("ProgressItem_%1").arg(choice).toLatin1().constData())->trigger();
        EXPECT_EQ(checked(), QList<int>{choice}) << choice;
        EXPECT_EQ(progress.progressMode, choice);
    }
    action("ProgressItem_3")->trigger();
    // Neither opening the submenu nor a click with the separator's index may move the mark, change
    // the mode or expand the window. The handler is called directly, as a separator cannot be
    // clicked.
    action("mnuOptionItem_2")->trigger(); // the submenu itself
    window.mnuOptionItem_Click(1);        // a separator
    EXPECT_EQ(checked(), QList<int>{3});
    EXPECT_EQ(progress.progressMode, 3);
    EXPECT_FALSE(window.flagOption());

    // START now shows the progress window of the chosen mode and minimises this one.
    start();
    EXPECT_TRUE(window.isMinimized());
    ASSERT_NE(window.progressBar(), nullptr);
    EXPECT_TRUE(window.progressBar()->isVisible());
}

TEST_F(FrmMainTest, OptionExpandsToShowThePanelAndCollapsesBack)
{
    // Measured before expanding; the same client height must come back after the collapse, without
    // a pixel gained or lost.
    const int collapsedHeight = window.height();
    const int collapsedOuter = window.frameGeometry().height();
    QPushButton *cmdOption = find<QPushButton>("cmdOption");

    action("mnuOptionItem_0")->trigger();
    EXPECT_TRUE(window.flagOption());
    EXPECT_FALSE(cmdStart()->isEnabled());
    EXPECT_FALSE(action("mnuTimerItem_0")->isEnabled());
    EXPECT_TRUE(cmdOption->isEnabled());
    EXPECT_TRUE(window.panel().button(3, 1)->isEnabled());
    EXPECT_TRUE(find<QLineEdit>("txtSecOpt")->isEnabled());
    EXPECT_GE(window.frameGeometry().height(), qRound(collapsedOuter * 2.5));
    // The whole panel and its button show, with the margin below.
    const int margin = twipsToPx(120, window.twipsPerPixel());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. At 15 twips to the
    // pixel the button starts at 216 and is 25 high: bottom() is 240, and with the margin of 8 the
    // client area needs at least 249 rows.
    EXPECT_GE(window.centralWidget()->height(), cmdOption->geometry().bottom() + 1 + margin);
    EXPECT_EQ(window.minimumSize(), window.maximumSize());

    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier); // START is off while expanded
    EXPECT_FALSE(timer.flagTimer);

    // The expanded window is left through its own button, which is enabled in that state alone;
    // START and the option controls swap their enabled states back.
    QTest::mouseClick(cmdOption, Qt::LeftButton);
    EXPECT_FALSE(window.flagOption());
    EXPECT_EQ(window.height(), collapsedHeight);
    EXPECT_TRUE(cmdStart()->isEnabled());
    EXPECT_TRUE(action("mnuTimerItem_0")->isEnabled());
    EXPECT_FALSE(cmdOption->isEnabled());
    EXPECT_FALSE(window.panel().button(3, 1)->isEnabled());
    EXPECT_FALSE(find<QLineEdit>("txtSecOpt")->isEnabled());
}

TEST_F(FrmMainTest, ClosingRunsTheCloseStepsAndEndsTheProgram)
{
    start();
    passAt(3);
    window.close();
    EXPECT_EQ(devices.log.last(), QStringLiteral("close midifile"));
    EXPECT_FALSE(timer.flagTimer);
    // The loop must be disarmed as well as the flag cleared, so that no pass runs after the close.
    // The program end is counted once.
    EXPECT_FALSE(window.timerLoop().armed());
    EXPECT_EQ(programEnds, 1);
}

TEST_F(FrmMainTest, ExitEndsAtOnceWithoutTheCloseSteps)
{
    start();
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(devices.log.contains(QStringLiteral("close midifile")));
    // The flag still set shows that Exit left the run as it was, where closing the window clears
    // it first.
    EXPECT_TRUE(timer.flagTimer);
}

} // namespace
