/*
 * Checks what a screen reader is told about the main window, the sound option panel, the progress
 * window, the about box and the message boxes. Each fixture or test first holds a ReaderOn, then
 * drives real widgets with clicks or a clock set by hand, and asks Qt's accessibility interfaces
 * for role, name, description and value. Expected wording comes partly from AccessibleTexts and
 * partly from literals here, so a changed caption has to be changed here too. Two recursive walks
 * over the interface tree back these checks: one gathers the names, the other the parts that have
 * none.
 */
#include "audio_fixtures.h"
#include "shown_main_window.h"
#include "test_files.h"
#include "ui/accessibility.h"
#include "ui/accessible_texts.h"
#include "ui/dialogs.h"
#include "ui/entry_pair.h"
#include "ui/frm_about.h"
#include "ui/frm_progress_bar.h"
#include "ui/sound_option_panel.h"
#include "ui/window_timer.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace A = AccessibleTexts;

namespace {

// Turns Qt's accessibility on as a screen reader does, for one test.
class ReaderOn
{
public:
    // The switch is process-wide, which is why it is tied to an object's lifetime: the destructor
    // turns it off even when an ASSERT leaves the test early.
    ReaderOn() { QAccessible::setActive(true); }
    ~ReaderOn() { QAccessible::setActive(false); }
};

// A missing interface is recorded as a failure under the object's name, but the test goes on and
// null is returned, so callers that dereference the result check it first.
QAccessibleInterface *reader(QObject *object)
{
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(i, nullptr) << object->objectName().toStdString();
    return i;
}

// Gives an empty string when there is no interface; the failure has by then been recorded in
// reader(), so an expected empty text cannot hide it.
QString said(QObject *object, QAccessible::Text kind)
{
    QAccessibleInterface *i = reader(object);
    return i ? i->text(kind) : QString();
}

// Every part below `root` that a reader stops at, with what it would say: "role|name". A part
// with no name is reported with its path, so a failure shows where it is.
// Every name a reader finds below `root`.
void namesBelow(QAccessibleInterface *root, QStringList &names)
{
    // Depth first, each part before its own children. Null children are skipped, since an
    // interface may count a child it cannot supply.
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface *c = root->child(i)) {
            names << c->text(QAccessible::Name);
            namesBelow(c, names);
        }
    }
}

// Appends to `unnamed` and never clears it, so one list serves the whole recursion. The overload
// below starts it with an empty path.
void unnamedParts(QAccessibleInterface *root, const QString &path, QStringList &unnamed)
{
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface *c = root->child(i);
        if (!c)
            continue;
        // Each step is the role in hexadecimal, a colon and the object name: a push button called
        // cmdStart ends the path with "/2b:cmdStart". Parts without a QObject leave the name
        // blank, and then the role alone tells them apart.
        const QString here = path + u'/' + QString::number(int(c->role()), 16) + u':' +
                             (c->object() ? c->object()->objectName() : QString());
        const QAccessible::Role r = c->role();
        // Separators, the menu bar, the bare client area and unnamed panels are passed through,
        // not read as controls.
        const bool silent = r == QAccessible::Separator || r == QAccessible::Client ||
                            r == QAccessible::MenuBar || r == QAccessible::Grouping;
        // Trimming makes a name of blanks count as no name, since it would be read as silence.
        if (!silent && c->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << here;
        // Runs for silent and unnamed parts as well, so a nameless control inside an unnamed panel
        // is still found.
        unnamedParts(c, here, unnamed);
    }
}

// The parts below `window` that a reader would find without a name, one a line (empty: none).
std::string unnamedParts(QObject *window)
{
    // Stays empty also when the window has no interface at all; reader() has then already failed
    // the test, so the empty result does not pass for a good one.
    QStringList unnamed;
    if (QAccessibleInterface *root = reader(window))
        unnamedParts(root, QString(), unnamed);
    return unnamed.join(u'\n').toStdString();
}

class MainWindowReaderTest : public ShownMainWindowTest
{
protected:
    // W has to be the widget's type, as the lookup goes by type and object name together. Null
    // comes back when the widget or its interface is missing.
    template <typename W> QAccessibleInterface *control(const char *name)
    {
        W *w = find<W>(name);
        return w ? reader(w) : nullptr;
    }

    // As a member of the derived class it is built after the base fixture and destroyed before it,
    // so accessibility is off again by the time the base fixture is torn down.
    ReaderOn on;
};

// Each control of the main window: what a reader calls it, and what it adds where the name alone
// tells a listener nothing.
TEST_F(MainWindowReaderTest, EveryControlSaysWhatItIs)
{
    const struct
    {
        const char *name;
        QAccessible::Role role;
        QString spoken;
        QString description; // empty: the name says it all
    } controls[] = {
        {"Label1", QAccessible::StaticText, "TIME :", {}},
        {"txtTime", QAccessible::EditableText, "TIME :", A::elapsedTime},
        {"cmdStart", QAccessible::Button, "START", {}},
        {"Label2", QAccessible::StaticText, "Interval :", {}},
        {"txtPitch", QAccessible::EditableText, "Interval :", A::interval},
        {"vscrlPitch", QAccessible::ScrollBar, "Interval :", A::intervalSpin},
        {"Frame1", QAccessible::Grouping, "SOUND OPTION", A::soundOptions},
        {"cmdOption", QAccessible::Button, "<< OPTION", A::closeOptions},
    };
    for (const auto &c : controls) {
        SCOPED_TRACE(c.name);
        QWidget *w = find<QWidget>(c.name);
        // ASSERT rather than EXPECT, because the lines after it use the pointer; the trace above
        // names the control that was missing.
        ASSERT_NE(w, nullptr);
        QAccessibleInterface *i = reader(w);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->role(), c.role);
        EXPECT_EQ(i->text(QAccessible::Name), c.spoken);
        EXPECT_EQ(i->text(QAccessible::Description), c.description);
    }
    // The menus and their items read their captions without the access-key marks.
    QStringList names;
    // The search below compares whole strings, so a caption that kept its "&" would not be found.
    namesBelow(reader(&window), names);
    for (const char *item : {"Timer", "Start", "Open", "Save", "Exit", "Option", "Progress bar",
                             "NONE", "Full", "1/2", "1/4", "Help", "About"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(item))) << item;
    EXPECT_EQ(said(&window, QAccessible::Name), "Zenrik ver.1.20");
    EXPECT_EQ(unnamedParts(&window), "");
}

TEST_F(MainWindowReaderTest, TheTimeDisplayIsReadAsItsText)
{
    QTest::mouseClick(find<QPushButton>("cmdStart"), Qt::LeftButton);
    // 75 000 ms is 1 min 15 s, hence "00:01:15". The pass is made by hand after the clock has
    // moved, so the display is updated without waiting in real time.
    clock.set(clock.nowMs() + 75'000);
    window.timerLoop().pass();
    QAccessibleInterface *time = control<QLineEdit>("txtTime");
    ASSERT_NE(time, nullptr);
    ASSERT_NE(time->textInterface(), nullptr);
    EXPECT_EQ(time->textInterface()->text(0, time->textInterface()->characterCount()), "00:01:15");
    EXPECT_EQ(time->text(QAccessible::Value), "00:01:15");
    EXPECT_EQ(said(find<QPushButton>("cmdStart"), QAccessible::Name), "STOP");
}

// The spin controls hold their number negated; a reader hears and sets the number itself.
TEST_F(MainWindowReaderTest, TheSpinControlsReadTheNumberOfTheirBox)
{
    window.ChangeOption();
    const struct
    {
        const char *scroll, *box;
        int number, lowest;
    } spins[] = {{"vscrlPitch", "txtPitch", 10, 3}, {"vscrlSecOpt", "txtSecOpt", 0, 0}};
    for (const auto &s : spins) {
        SCOPED_TRACE(s.scroll);
        QAccessibleInterface *i = control<QScrollBar>(s.scroll);
        ASSERT_NE(i, nullptr);
        QAccessibleValueInterface *v = i->valueInterface();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->currentValue().toInt(), s.number);
        EXPECT_EQ(i->text(QAccessible::Value), QString::number(s.number));
        EXPECT_EQ(v->minimumValue().toInt(), s.lowest);
        EXPECT_EQ(v->maximumValue().toInt(), 65535);
        EXPECT_EQ(v->minimumStepSize().toInt(), 1);

        // Subtracting a step takes the bar's own value from -10 to -11, which the reader hears as
        // 11.
        find<QScrollBar>(s.scroll)->triggerAction(QAbstractSlider::SliderSingleStepSub);
        EXPECT_EQ(v->currentValue().toInt(), s.number + 1); // the upper arrow raises it
        // Now the other direction: a number set through the reader's interface has to arrive in
        // the text box, unnegated.
        v->setCurrentValue(25);
        EXPECT_EQ(find<QLineEdit>(s.box)->text(), "25");
        v->setCurrentValue(1); // below the spin control's range
        // The interval's control starts at 3, so 1 is raised to 3; the other one starts at 0 and
        // keeps the 1.
        EXPECT_EQ(v->currentValue().toInt(), s.lowest == 0 ? 1 : s.lowest);
    }
}

class OptionPanelReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        wave = dir.filePath("bell.wav");
        ASSERT_TRUE(test_files::writeFile(
            wave, audio_fixtures::wavFile(audio_fixtures::squareWave(50, 8000))));
        // Disabled Qt buttons ignore mouse clicks, so the controls are enabled before a test
        // clicks them.
        panel.setControlsEnabled(true);
        panel.show();
    }
    QString description(int slot, int row)
    {
        return said(panel.button(slot, row), QAccessible::Description);
    }

    ReaderOn on;
    QTemporaryDir dir;
    QString wave;
    CueSlotTable table;
    RecordingSoundDevices devices;
    ScriptedFileDialog dialog;
    // Declared last because it is handed the table, the devices and the dialog: members are built
    // in order and destroyed in reverse, so those three outlive the panel.
    SoundOptionPanel panel{table, devices, dialog, 15.0, nullptr};
};

// The buttons are named by their column's caption and their row's label, which tell a listener
// nothing: each says its slot's moment and its kind, and no two say the same.
TEST_F(OptionPanelReaderTest, EachOptionButtonSaysItsSlotAndKind)
{
    // Indexed by slot: the interval's end, one, two and three seconds before it, and the advance
    // notice. The order has to follow the slot numbers, as `kind` and `label` follow the rows.
    const QString moment[cueSlotCount] = {"間隔の終わりに鳴る音", "1 秒前", "2 秒前", "3 秒前",
                                          "予告"};
    const QString kind[3] = {"ビープ音", "Wave ファイル", "MIDI ファイル"};
    const char *label[3] = {"Beep", "Wave", "MIDI"};
    QSet<QString> heard;
    for (int slot = 0; slot < cueSlotCount; ++slot) {
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(testing::Message() << "slot " << slot << " row " << row);
            QAccessibleInterface *i = reader(panel.button(slot, row));
            ASSERT_NE(i, nullptr);
            EXPECT_EQ(i->role(), QAccessible::RadioButton);
            // For slot 2, row 1 this is "2 Wave".
            EXPECT_EQ(i->text(QAccessible::Name), QString::number(slot) + u' ' + label[row]);
            const QString d = i->text(QAccessible::Description);
            EXPECT_TRUE(d.contains(moment[slot])) << d.toStdString();
            EXPECT_TRUE(d.contains(kind[row])) << d.toStdString();
            heard.insert(d);
        }
        // The column frames say the same moment; the last one's blank caption reads its number.
        auto *frame = panel.findChild<QWidget *>(QStringLiteral("Frame%1").arg(slot + 2));
        // Frame numbers run two ahead of the slots: slot 0 is Frame2, slot 4 is Frame6.
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(said(frame, QAccessible::Name), QString::number(slot));
        EXPECT_TRUE(said(frame, QAccessible::Description).contains(moment[slot]));
    }
    // Five slots by three kinds. The set drops repeats, so two buttons with the same description
    // would bring the count below 15.
    EXPECT_EQ(heard.size(), 15);

    for (const char *name : {"txtSecOpt", "vscrlSecOpt"}) {
        auto *w = panel.findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(said(w, QAccessible::Name), A::leadTimeName) << name;
    }
    EXPECT_EQ(said(panel.secOpt().text(), QAccessible::Description), A::leadTime);
    EXPECT_EQ(unnamedParts(&panel), "");
}

// The chosen file shows only as a tooltip; a reader hears it in the checked button's description,
// and no longer once the slot is back to Beep.
TEST_F(OptionPanelReaderTest, TheCheckedFileButtonSaysItsFile)
{
    const QString shown = QDir::toNativeSeparators(wave);
    // Queued before the click, because the click on a Wave button is what asks the dialog for a
    // file.
    dialog.answers = {wave};
    QTest::mouseClick(panel.button(2, Wave), Qt::LeftButton);
    ASSERT_EQ(table.soundKind[2], Wave);
    for (int slot = 0; slot < cueSlotCount; ++slot) {
        // Goes over all the buttons, so the path must appear on slot 2's Wave button and must be
        // absent from every other one, including that slot's Beep and MIDI.
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(description(slot, row).contains(shown), slot == 2 && row == Wave)
                << "slot " << slot << " row " << row;
    }
    QTest::mouseClick(panel.button(2, Beep), Qt::LeftButton);
    EXPECT_FALSE(description(2, Wave).contains(shown));
    EXPECT_TRUE(description(2, Wave).contains("Wave ファイル"));
}

// A plain remainder would give 0 at the end of an interval; here 10 and 20 of 10 both read 10, and
// 11 of 10 starts again at 1. Only an elapsed time of 0 reads 0, and an interval of 0 gives 0
// instead of a division by zero.
TEST(DialSecond, IsTheSecondWithinTheIntervalWithItsEndReadFull)
{
    const struct
    {
        qint32 elapsed, interval, second;
    } cases[] = {{0, 10, 0},   {1, 10, 1},  {9, 10, 9},  {10, 10, 10},          {11, 10, 1},
                 {20, 10, 10}, {37, 36, 1}, {100, 3, 1}, {65535, 65535, 65535}, {5, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(dialSecond(c.elapsed, c.interval), c.second) << c.elapsed << " of " << c.interval;
}

class ProgressReaderTest : public ShownMainWindowTest
{
protected:
    void start()
    {
        window.ProgressItem_Click(2);
        // Read before the click that starts the timer; passAt() counts from this moment, so its
        // seconds are absolute and do not add up from call to call.
        startMs = clock.nowMs();
        QTest::mouseClick(find<QPushButton>("cmdStart"), Qt::LeftButton);
    }
    void passAt(int second)
    {
        // Widened before multiplying, so the milliseconds are computed in 64 bits.
        clock.set(startMs + qint64(second) * 1000);
        window.timerLoop().pass();
    }

    ReaderOn on;
    qint64 startMs = 0;
};

// The progress window reads as a window holding the dial, a progress bar whose value is the
// second within the interval, and the bell.
TEST_F(ProgressReaderTest, TheDialReadsItsSecondWithinTheInterval)
{
    start();
    frmProgressBar *bar = window.progressBar();
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface *face = reader(bar);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Window);
    EXPECT_EQ(face->text(QAccessible::Description), A::progressWindow);
    // The order is fixed for this test: child 0 is the dial and child 1 the bell.
    ASSERT_EQ(face->childCount(), 2);
    QAccessibleInterface *dial = face->child(0);
    QAccessibleInterface *bell = face->child(1);
    ASSERT_NE(dial, nullptr);
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(face->indexOfChild(bell), 1);
    EXPECT_EQ(dial->parent(), face);
    EXPECT_EQ(dial->role(), QAccessible::ProgressBar);
    EXPECT_EQ(dial->text(QAccessible::Name), A::dialName);
    EXPECT_EQ(bell->text(QAccessible::Name), A::bellName);
    EXPECT_EQ(bell->text(QAccessible::Description), A::bellDescription);
    EXPECT_EQ(unnamedParts(bar), "");

    // bellRectPx() is relative to the window while a reader works in screen coordinates, so the
    // corner is mapped and the size kept.
    const QRect bellOnScreen(bar->mapToGlobal(bar->bellRectPx().topLeft()),
                             bar->bellRectPx().size());
    EXPECT_EQ(bell->rect(), bellOnScreen);
    EXPECT_EQ(face->childAt(bellOnScreen.center().x(), bellOnScreen.center().y()), bell);
    // A point at the middle of the width, 2 pixels below the top edge, lies outside the bell and
    // so has to hit the dial.
    EXPECT_EQ(face->childAt(bar->mapToGlobal(QPoint(bar->width() / 2, 2)).x(),
                            bar->mapToGlobal(QPoint(bar->width() / 2, 2)).y()),
              dial);

    QAccessibleValueInterface *value = dial->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 0);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 10);
    const struct
    {
        int second, value;
        QString spoken;
    } steps[] = {{3, 3, "3 / 10 秒"}, {10, 10, "10 / 10 秒"}, {11, 1, "1 / 10 秒"}};
    // The steps straddle the interval's end: second 10 shows the dial full, and second 11 shows 1,
    // with the spoken text following the value.
    for (const auto &s : steps) {
        passAt(s.second);
        EXPECT_EQ(value->currentValue().toInt(), s.value) << s.second;
        EXPECT_EQ(dial->text(QAccessible::Value), s.spoken) << s.second;
    }

    // STOP unloads the window; its parts go with it.
    const QAccessible::Id dialId = QAccessible::uniqueId(dial);
    QTest::mouseClick(find<QPushButton>("cmdStart"), Qt::LeftButton);
    ASSERT_EQ(window.progressBar(), nullptr);
    QCoreApplication::processEvents();
    // Looked up by the id taken earlier, since the `dial` pointer must not be used once its window
    // is gone.
    EXPECT_EQ(QAccessible::accessibleInterface(dialId), nullptr);
}

TEST(DialogReaderTest, TheAboutBoxSaysItsTextsAndItsPicture)
{
    ReaderOn on;
    ManualWindowTimers timers;
    frmAbout about{timers};
    about.show();
    EXPECT_EQ(said(&about, QAccessible::Name), "Zenrik について");
    const struct
    {
        const char *name;
        QAccessible::Role role;
        QString spoken;
    } parts[] = {
        {"Label1", QAccessible::StaticText, "Zenrik Ver. 1.2"},
        {"Command1", QAccessible::Button, "OK"},
        {"Image1", QAccessible::Graphic, "ベルの絵"},
    };
    for (const auto &p : parts) {
        auto *w = about.findChild<QWidget *>(QString::fromLatin1(p.name));
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(reader(w)->role(), p.role) << p.name;
        EXPECT_EQ(said(w, QAccessible::Name), p.spoken) << p.name;
    }
    EXPECT_EQ(unnamedParts(&about), "");
}

// The program's message boxes, as a reader finds them while they wait for an answer.
TEST(DialogReaderTest, TheMessageBoxesSayTheirTitleTextAndButtons)
{
    ReaderOn on;
    QtMessageBoxes boxes;
    const struct
    {
        int kind; // 0 question, 1 information, 2 warning
        QString title, text;
    } shown[] = {{0, "Stop?", "止めてもいいですか？"},
                 {1, "HELP (Zenrik)", "・「Interval」の単位は「秒」です。"},
                 {2, "Zenrik", "音声出力を開けないため、タイマーの音は鳴りません。"}};
    for (const auto &s : shown) {
        SCOPED_TRACE(s.title.toStdString());
        QString title;
        QStringList texts;
        std::string unnamed;
        // The box call further down blocks in an event loop of its own, so the inspection is
        // queued first and runs inside that loop while the box is open. Capturing by reference
        // works because these locals live until the call has returned.
        QTimer::singleShot(0, [&] {
            QWidget *box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            QAccessibleInterface *i = reader(box);
            title = i->text(QAccessible::Name);
            for (int c = 0; c < i->childCount(); ++c) {
                if (i->child(c)->role() == QAccessible::StaticText)
                    texts << i->child(c)->text(QAccessible::Name);
            }
            unnamed = unnamedParts(box);
            // Comes after the readings, as closing the box ends its loop and lets the blocked call
            // return.
            box->close();
        });
        if (s.kind == 0)
            boxes.question(nullptr, s.title, s.text);
        else if (s.kind == 1)
            boxes.information(nullptr, s.title, s.text);
        else
            boxes.warning(nullptr, s.title, s.text);
        // The lambda has run by now; had it not, the title would still be empty and this would
        // fail.
        EXPECT_EQ(title, s.title);
        EXPECT_TRUE(texts.contains(s.text)) << texts.join(u'|').toStdString();
        EXPECT_EQ(unnamed, "");
    }
}

} // namespace
