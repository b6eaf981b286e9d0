/*
 * Drives the Open and Save commands of the main window as a user would and checks the bytes
 * written, the settings taken over and the boxes shown. The fixture makes a temporary folder with
 * two sound files before the window is loaded. Its helpers queue an answer in the scripted dialog
 * and then press the shortcut, so the answer has to be in place before the key. state() turns the
 * store, the sound slots, the number boxes, the progress settings and the title into lines, which
 * are compared around commands that must change nothing. Several tests set their starting point
 * through openParameterFile, which shows no dialog.
 */
#include "audio_fixtures.h"
#include "engine/clock.h"
#include "engine/timer_state.h"
#include "params/cp932.h"
#include "params/ini_file.h"
#include "params/ini_status.h"
#include "recording_sound_devices.h"
#include "shown_main_window.h"
#include "sound/cue_table.h"
#include "test_files.h"
#include "ui/dialogs.h"
#include "ui/entry_pair.h"
#include "ui/frm_main.h"
#include "ui/parameter_set_texts.h"
#include "ui/progress_state.h"
#include "ui/sound_option_panel.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <sys/mount.h>
#include <unistd.h>

namespace T = ParameterSetTexts;

namespace {

using test_files::readBytes;

// The main window over test devices and a scripted dialog, loaded and shown as the program
// does it, with a folder for parameter and sound files.
class ParameterSetTest : public ShownMainWindowTest
{
protected:
    // The sound files are made before the base class sets up the window, so they exist by the time
    // a test can choose them. A folder that cannot be made is a fatal failure: the window is then
    // not set up and the test body does not run.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        wave = makeFile("bell.wav");
        midi = makeFile("tune.mid");
        ShownMainWindowTest::SetUp();
    }
    // Runs before the members are destroyed, so the mount is gone when the temporary folder
    // deletes itself; a mounted file system, a read-only one above all, would keep the folder from
    // being removed. MNT_DETACH takes the mount out of the tree even if something still uses it.
    void TearDown() override
    {
        if (mounted)
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    // A file of the given bytes; without them, a sound that the devices take (a short Wave tone
    // or a one-note MIDI song, by the name's ending) or one byte of text.
    QString makeFile(const QString &name, QByteArray bytes = {})
    {
        // Empty bytes mean "choose for me", so no file of zero length can be made here. The
        // endings are compared with their case: "BELL.WAV" gets the single byte "x", not a Wave
        // tone.
        if (bytes.isEmpty())
            bytes = name.endsWith(QStringLiteral(".wav"))
                        ? audio_fixtures::wavFile(audio_fixtures::squareWave(50, 8000))
                    : name.endsWith(QStringLiteral(".mid")) ? audio_fixtures::midiFile(300)
                                                            : QByteArray("x");
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. The path is returned even when the write failed.
        EXPECT_TRUE(test_files::writeFile(path(name), bytes)) << name.toStdString();
        return path(name);
    }
    // A parameter file of the given lines in code page 932, each ending in CR LF.
    QString makeParameterFile(const QString &name, const QStringList &lines)
    {
        // join() puts CR LF only between the lines, so the last one is added by hand: "[SOUND]"
        // and "INTERVAL=20" become "[SOUND]\r\nINTERVAL=20\r\n".
        const std::optional<QByteArray> bytes =
            Cp932::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        // Text outside the code page fails the test here. The run still goes on with an empty
        // array, for which makeFile writes its default content.
        EXPECT_TRUE(bytes.has_value());
        return makeFile(name, bytes.value_or(QByteArray()));
    }

    QLineEdit *txtPitch() const { return find<QLineEdit>("txtPitch"); }
    QLineEdit *txtSecOpt() const { return find<QLineEdit>("txtSecOpt"); }
    EntryPair &secOpt() const { return window.panel().secOpt(); }

    // Chooses a sound for a slot as the user does: expand, click the row, answer the dialog.
    void chooseSound(int slot, int row, const QString &file)
    {
        // ChangeOption is called on both sides of the click, to expand the panel and to fold it
        // again, so a caller must start with the panel folded. The answer is queued before the
        // click because the dialog runs inside it; assigning the list also drops an answer that an
        // earlier step left unused.
        window.ChangeOption();
        fileDialog.answers = {file};
        QTest::mouseClick(window.panel().button(slot, row), Qt::LeftButton);
        window.ChangeOption();
    }
    // The key goes to the window itself, so the save takes the way of the shortcut. An empty
    // answer stands for a cancelled dialog. A test that expects the question about replacing a
    // file must queue that answer in boxes.answers before the call.
    void save(const QString &answer)
    {
        fileDialog.answers = {answer};
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    }
    // Returns after the command has finished with its dialogs and warnings, so the caller can
    // check the results on the next line. As with save(), an empty answer cancels.
    void open(const QString &answer)
    {
        fileDialog.answers = {answer};
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    }

    // Everything Open and Save may change, one line each, so a failure shows what moved.
    QStringList state() const
    {
        // A TAB inside a store element is written out as a visible mark, as it would look like
        // plain space in a failure message.
        QStringList s;
        for (const QString &element : iniData)
            s << QStringLiteral("store ") +
                     QString(element).replace(u'\t', QStringLiteral("<TAB>"));
        // The kind in the table and the row checked in the panel are noted separately, so a change
        // to just one of them shows up too.
        for (int slot = 0; slot < cueSlotCount; ++slot)
            s << QStringLiteral("slot %1 kind %2 row %3 file %4")
                     .arg(slot)
                     .arg(table.soundKind[slot])
                     .arg(window.panel().checkedRow(slot))
                     .arg(table.soundFile[slot]);
        // Text and scroll value are both noted because they can differ: a text typed into the box
        // and not yet checked leaves the number behind it as it was.
        s << QStringLiteral("pitch %1 %2")
                 .arg(txtPitch()->text())
                 .arg(window.pitch().scrollValue());
        s << QStringLiteral("secOpt %1 %2").arg(txtSecOpt()->text()).arg(secOpt().scrollValue());
        QString checks;
        // One character for each menu item, "x" when checked: mode 0 gives "x---", mode 2 gives
        // "--x-", and a mode without an item of its own, such as 7, gives "----".
        for (int i = 0; i < 4; ++i)
            checks +=
                find<QAction>(qPrintable(QStringLiteral("ProgressItem_%1").arg(i)))->isChecked()
                    ? u'x'
                    : u'-';
        s << QStringLiteral("mode %1 %2 centre %3 at %4,%5")
                 .arg(progress.progressMode)
                 .arg(checks)
                 .arg(progress.flagCenter)
                 .arg(progress.progressLeft)
                 .arg(progress.progressTop);
        s << QStringLiteral("title ") + window.windowTitle();
        return s;
    }
    // Keeps only the warnings, so a question shown in between does not count.
    QStringList warnings() const { return boxes.shown.filter(QStringLiteral("warning|")); }
    // The form in which the scripted boxes log a warning: kind, title and text with bars between.
    // It has to match that log exactly, since tests compare whole entries.
    static QString warning(const QString &text) { return QStringLiteral("warning|Zenrik|") + text; }

    // A tmpfs of `kib` KiB on a new folder, or false with the reason when it cannot be mounted.
    bool mountTmpfs(int kib)
    {
        // Set before the mount is tried, but TearDown looks at `mounted`, which becomes true only
        // after success. A failed mount is therefore never unmounted.
        mountPoint = path("fs");
        if (!QDir().mkpath(mountPoint))
            return false;
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0777";
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0,
                    options.constData()) != 0) {
            // Read straight after the failed call, before another call can overwrite errno. The
            // text ends up in the reason for skipping.
            mountError = std::strerror(errno);
            return false;
        }
        mounted = true;
        return true;
    }

    QTemporaryDir dir;
    QString wave, midi;
    QString mountPoint;
    // True only between a successful mountTmpfs and the end of the test; it tells TearDown whether
    // there is anything to unmount.
    bool mounted = false;
    std::string mountError;
};

TEST_F(ParameterSetTest, FirstSaveWritesExactlyTheSettingsAndASecondTheSameTwoSections)
{
    chooseSound(2, Wave, wave);
    ASSERT_EQ(table.soundFile[2], wave);
    // Choosing the sound went through the same scripted dialog, so its entries are dropped and the
    // checks below see those of Save alone.
    fileDialog.shown.clear();
    fileDialog.dirs.clear();

    save(path("set1"));
    EXPECT_EQ(fileDialog.shown, QStringList{"save|Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk)|*.zrk"});
    // Nothing has been opened or saved yet, so the dialog starts in the home folder.
    EXPECT_EQ(fileDialog.dirs, QStringList{QDir::homePath()});
    // With an empty store the keys come in the program's own order, and a blank line closes each
    // section. The sound path is compared as UTF-8 although the file is in code page 932; the two
    // agree as long as the path of the temporary folder is plain ASCII.
    const QByteArray expected = "[SOUND]\r\nCOUNT0=\r\nCOUNT1=\r\nCOUNT2=" + wave.toUtf8() +
                                "\r\nCOUNT3=\r\nCOUNT4=\r\nCOUNT4SEC=0\r\nINTERVAL=10\r\n\r\n"
                                "[PROGRESS]\r\nSTATE=0\r\nLEFT=0\r\nTOP=0\r\n\r\n";
    EXPECT_EQ(readBytes(path("set1.zrk")), expected);
    EXPECT_EQ(window.windowTitle(), "Zenrik ver.1.20 (set1.zrk)");
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join('\n').toStdString();

    // By now the store holds both sections from the first save. Equal bytes prove that their keys
    // are replaced and not added a second time.
    save(path("set2.zrk"));
    EXPECT_EQ(readBytes(path("set2.zrk")), expected);
    EXPECT_EQ(window.windowTitle(), "Zenrik ver.1.20 (set2.zrk)");
    EXPECT_EQ(fileDialog.dirs.last(), dir.path())
        << "the second dialog starts where the first saved";
    // Hidden files are listed too, so a temporary file left behind by a save would show up. The
    // two sound files come from SetUp.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"bell.wav", "set1.zrk", "set2.zrk", "tune.mid"}));
}

TEST_F(ParameterSetTest, SaveRightAfterOpenWritesEverythingElseBackInItsPlace)
{
    const QString file = makeParameterFile("extras.zrk", {"; written by hand, before any section",
                                                          "[USER]",
                                                          "name=山田",
                                                          "; comment=like",
                                                          "",
                                                          "[SOUND]",
                                                          "COUNT0=",
                                                          "VOLUME=5",
                                                          "COUNT2=" + wave,
                                                          "INTERVAL=25",
                                                          "# note",
                                                          "COUNT4SEC=12.5",
                                                          "",
                                                          "[PROGRESS]",
                                                          "STATE=2",
                                                          "LEFT=5080",
                                                          "TOP=3560",
                                                          "COLOR=red",
                                                          "",
                                                          "[LAST]",
                                                          "x=1"});
    // The file mixes the program's keys with foreign sections, foreign keys and comments, one of
    // which contains "=" and could be taken for a key. All of them have to survive the save
    // further down.
    open(file);
    ASSERT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
    ASSERT_EQ(txtPitch()->text(), "25");
    ASSERT_EQ(progress.progressMode, 2);

    // Two settings are changed on purpose: INTERVAL has a line in the file and must change in
    // place, while COUNT4 has none and must be added.
    window.pitch().setNumber(30);
    chooseSound(4, Midi, midi);
    save(path("out.zrk"));
    // Keys already in a section keep their places, and the missing COUNT1, COUNT3 and COUNT4
    // follow at its end. COUNT4SEC comes back as 12, because 12.5 was rounded when the box took
    // it. A blank line now also follows the opening comment. The name is given as code page 932
    // bytes; its last byte is written \x63 and not "c", since "c" is a hex digit and would be read
    // as part of the escape before it.
    EXPECT_EQ(readBytes(path("out.zrk")),
              QByteArray("; written by hand, before any section\r\n\r\n"
                         "[USER]\r\nname=\x8eR\x93\x63\r\n; comment=like\r\n\r\n"
                         "[SOUND]\r\nCOUNT0=\r\nVOLUME=5\r\nCOUNT2=") +
                  wave.toUtf8() +
                  "\r\nINTERVAL=30\r\n# note\r\nCOUNT4SEC=12\r\nCOUNT1=\r\nCOUNT3=\r\nCOUNT4=" +
                  midi.toUtf8() +
                  "\r\n\r\n[PROGRESS]\r\nSTATE=2\r\nLEFT=5080\r\nTOP=3560\r\nCOLOR=red\r\n\r\n"
                  "[LAST]\r\nx=1\r\n\r\n");
}

// Which row each slot ends in after Open, by the ending of its file.
TEST_F(ParameterSetTest, OpenSelectsTheRowsByTheExactEnding)
{
    // Its name differs from the "bell.wav" of SetUp only in case, so this test counts on a file
    // system that tells the two apart.
    const QString upper = makeFile("BELL.WAV");
    const QString notes = makeFile("notes.txt");
    const QString gone = path("gone.wav");
    // Here the folder is missing as well as the file, as when a removable drive is not plugged in.
    // The warning is expected to give the same reason as for a missing file alone.
    const QString goneMidi = path("stick/gone.mid");
    const struct Slot
    {
        int before;   // the row before Open
        QString line; // the slot's line in the file, empty for none at all
        int row;      // the row after Open
        QString file; // soundFile after Open
    } files[][cueSlotCount] = {
        {{Beep, "COUNT0=" + wave, Wave, wave},
         {Beep, "COUNT1=" + midi, Midi, midi},
         {Beep, "COUNT2=" + upper, Beep, upper}, // ".WAV" leaves the row, sets the file
         {Wave, "COUNT3=", Beep, ""},            // an empty file selects Beep
         {Midi, "COUNT4=" + gone, Beep, ""}},    // a missing file falls back, with a warning
        {{Wave, "", Beep, ""},                   // no key: an empty file, Beep
         {Wave, "COUNT1=" + notes, Wave, notes}, // another ending leaves the row as it was
         {Midi, "COUNT2=" + goneMidi, Beep, ""},
         {Wave, "COUNT3=" + midi, Midi, midi},
         {Beep, "COUNT4=" + wave, Wave, wave}},
    };
    // Indexed like `files`. Each of the two files has one lost sound, so one box is expected, with
    // the heading and then the line of that slot.
    const QStringList lostWarnings[] = {
        {warning(T::soundFilesLost + "\r\n" +
                 T::soundFileLost(4, gone, QStringLiteral("ファイルが見つかりません。")))},
        {warning(T::soundFilesLost + "\r\n" +
                 T::soundFileLost(2, goneMidi, QStringLiteral("ファイルが見つかりません。")))},
    };
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(testing::Message() << "file " << f);
        // Each slot is put into its starting row anew for both files, since the first Open leaves
        // rows of its own behind. The ASSERT makes sure that a row that "stays" really was the one
        // intended.
        for (int slot = 0; slot < cueSlotCount; ++slot) {
            const int before = files[f][slot].before;
            if (before == Beep)
                chooseSound(slot, Beep, {});
            else
                chooseSound(slot, before, before == Wave ? wave : midi);
            ASSERT_EQ(window.panel().checkedRow(slot), before);
        }
        // A slot with an empty line is left out altogether, which tests a missing key as distinct
        // from a key with an empty value such as "COUNT3=".
        QStringList lines{"[SOUND]"};
        for (const Slot &s : files[f])
            if (!s.line.isEmpty())
                lines << s.line;
        const QString file = makeParameterFile(QStringLiteral("rows%1.zrk").arg(f), lines);
        // The choices above have filled these logs, so they are emptied right before Open.
        boxes.shown.clear();
        fileDialog.shown.clear();
        devices.log.clear();
        open(file);

        EXPECT_EQ(fileDialog.shown, QStringList{"open|" + T::openFilter + "|*.zrk"})
            << "Open's own dialog only: the panel asks for no file while loading";
        for (int slot = 0; slot < cueSlotCount; ++slot) {
            EXPECT_EQ(window.panel().checkedRow(slot), files[f][slot].row) << "slot " << slot;
            EXPECT_EQ(table.soundKind[slot], files[f][slot].row) << "slot " << slot;
            EXPECT_EQ(table.soundFile[slot], files[f][slot].file) << "slot " << slot;
        }
        // The whole list is compared, so a second box or a warning about an intact file fails as
        // well.
        EXPECT_EQ(warnings(), lostWarnings[f]);
        // Both files name the MIDI file, in slot 1 and in slot 3, so loading must have opened it
        // on the devices each time.
        EXPECT_TRUE(devices.log.contains("open " + midi)) << devices.log.join(", ").toStdString();
    }
    // The loading is over: a click on a row asks for a file again.
    fileDialog.shown.clear();
    chooseSound(0, Wave, wave);
    EXPECT_EQ(fileDialog.shown, QStringList{"open|*.wav|*.wav"});
}

TEST_F(ParameterSetTest, OneWarningNamesEverySlotWhoseFileWasNotFound)
{
    const QString file =
        makeParameterFile("lost.zrk", {"[SOUND]", "COUNT0=" + path("a.wav"), "COUNT1=" + wave,
                                       "COUNT3=/media/stick/b.mid", "INTERVAL=20"});
    open(file);
    const QString reason = QStringLiteral("ファイルが見つかりません。");
    // The lost slots 0 and 3 share one box in slot order, with CR LF between the lines and none
    // after the last. Slot 1, whose file exists, is not named.
    EXPECT_EQ(warnings(), QStringList{warning(T::soundFilesLost + "\r\n" +
                                              T::soundFileLost(0, path("a.wav"), reason) + "\r\n" +
                                              T::soundFileLost(3, "/media/stick/b.mid", reason))});
    // The rest of Open goes on.
    EXPECT_EQ(txtPitch()->text(), "20");
    EXPECT_EQ(window.windowTitle(), "Zenrik ver.1.20 (lost.zrk)");
    EXPECT_EQ(table.soundKind[1], Wave);
}

TEST_F(ParameterSetTest, OpenConvertsTheNumbersAndKeepsWhatItCannotUse)
{
    // The defaults repeat the values that the loop sets before each Open, so a case names only
    // what its file changes. The mode, the checks and the centre flag have no default of use and
    // are given in every case.
    const struct
    {
        // What a case leaves out is what the window had before Open, and keeps.
        const char *what;
        QStringList lines;
        int modeBefore = 0;
        const char *pitch = "30"; // text and scroll value after Open
        // A scroll value is the number less 32768, so 30 gives -32738. The range 0 to 65535 then
        // fills -32768 to 32767, which is why 65535 is expected at 32767.
        int pitchScroll = -32738;
        const char *lead = "5";
        int leadScroll = -32763;
        int mode;
        const char *checks;
        // Expected true exactly when the mode after Open is 0. Going from mode 3 to STATE=0 turns
        // it on, and an unused mode such as 7 leaves it off.
        bool centre;
        // A value too large for a single is passed over by itself: 1e39 is above the largest
        // single, about 3.4e38, so LEFT stays 100 while TOP=0.1 from the same file is taken.
        float left = 100, top = 200;
    } cases[] = {
        {.what = "whole numbers, halves to even",
         .lines = {"[SOUND]", "COUNT4SEC=12.5", "INTERVAL=10", "[PROGRESS]", "STATE=2.5"},
         .pitch = "10",
         .pitchScroll = -32758,
         .lead = "12",
         .leadScroll = -32756,
         .mode = 2,
         .checks = "--x-",
         .centre = false},
        {.what = "an exponent and blanks",
         .lines = {"[SOUND]", "COUNT4SEC= 7 ", "INTERVAL=2.5e1"},
         .pitch = "25",
         .pitchScroll = -32743,
         .lead = "7",
         .leadScroll = -32761,
         .mode = 0,
         .checks = "x---",
         .centre = true},
        {.what = "a mode no menu item shows",
         .lines = {"[PROGRESS]", "STATE=7"},
         .mode = 7,
         .checks = "----",
         .centre = false},
        {.what = "numbers beyond the spin controls are taken into their range",
         .lines = {"[SOUND]", "COUNT4SEC=70000", "INTERVAL=1"},
         .pitch = "3",
         .pitchScroll = -32765,
         .lead = "65535",
         .leadScroll = 32767,
         .mode = 0,
         .checks = "x---",
         .centre = true},
        {.what = "and from below",
         .lines = {"[SOUND]", "COUNT4SEC=-4", "INTERVAL=99999999999"},
         .pitch = "65535",
         .pitchScroll = 32767,
         .lead = "0",
         .leadScroll = -32768,
         .mode = 0,
         .checks = "x---",
         .centre = true},
        {.what = "texts that are no numbers leave their settings",
         .lines = {"[SOUND]", "COUNT4SEC=1,000", "INTERVAL=abc", "[PROGRESS]", "STATE=x",
                   "LEFT=&H10", "TOP="},
         .modeBefore = 3,
         .mode = 3,
         .checks = "---x",
         .centre = false},
        {.what = "a mode beyond 16 bits is left",
         .lines = {"[PROGRESS]", "STATE=40000"},
         .modeBefore = 1,
         .mode = 1,
         .checks = "-x--",
         .centre = false},
        {.what = "no PROGRESS section: flagCenter from the mode as it is",
         .lines = {"[SOUND]", "INTERVAL=12"},
         .modeBefore = 2,
         .pitch = "12",
         .pitchScroll = -32756,
         .mode = 2,
         .checks = "--x-",
         .centre = false},
        {.what = "the position as singles",
         .lines = {"[PROGRESS]", "STATE=0", "LEFT=7.5", "TOP=-15"},
         .modeBefore = 3,
         .mode = 0,
         .checks = "x---",
         .centre = true,
         .left = 7.5f,
         .top = -15},
        {.what = "a position no single holds is left",
         .lines = {"[PROGRESS]", "LEFT=1e39", "TOP=0.1"},
         .mode = 0,
         .checks = "x---",
         .centre = true,
         .top = 0.1f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Everything is set anew because the cases share one window; the first, for example,
        // leaves 10 and 12 in the two boxes.
        window.pitch().setNumber(30);
        secOpt().setNumber(5);
        window.ProgressItem_Click(c.modeBefore);
        // The flag and the position are set after the menu click, so whatever the click does to
        // them has no part in the result.
        progress.flagCenter = c.modeBefore == 0;
        progress.progressLeft = 100;
        progress.progressTop = 200;
        // The same file name is used for every case, each time written over with the lines of that
        // case.
        window.openParameterFile(makeParameterFile("numbers.zrk", c.lines));
        EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
        EXPECT_EQ(txtPitch()->text(), QString::fromLatin1(c.pitch));
        EXPECT_EQ(window.pitch().scrollValue(), c.pitchScroll);
        EXPECT_EQ(txtSecOpt()->text(), QString::fromLatin1(c.lead));
        EXPECT_EQ(secOpt().scrollValue(), c.leadScroll);
        // The menu checks are read through state(), whose "mode" line contains them as four
        // characters.
        const QStringList s = state();
        EXPECT_EQ(progress.progressMode, c.mode);
        EXPECT_TRUE(s.filter("mode ").constFirst().contains(QString::fromLatin1(c.checks)))
            << s.filter("mode ").constFirst().toStdString();
        EXPECT_EQ(progress.flagCenter, c.centre);
        EXPECT_EQ(progress.progressLeft, c.left);
        // Compared exactly: 0.1f is the single nearest to 0.1, so a value kept in double precision
        // would differ.
        EXPECT_EQ(progress.progressTop, c.top);
    }
    EXPECT_TRUE(fileDialog.shown.isEmpty()) << "openParameterFile asks for nothing";
}

TEST_F(ParameterSetTest, ShortcutsWithTheFocusStillInTheIntervalBox)
{
    // Ctrl+S writes the text the box shows, even one its check would refuse.
    txtPitch()->setFocus();
    // The shortcuts below are sent to the box itself. Without the focus there, the case of a text
    // not yet checked would not be tested.
    ASSERT_TRUE(txtPitch()->hasFocus());
    txtPitch()->selectAll();
    QTest::keyClick(txtPitch(), Qt::Key_Delete);
    QTest::keyClicks(txtPitch(), "abc");
    fileDialog.answers = {path("typed")};
    QTest::keyClick(txtPitch(), Qt::Key_S, Qt::ControlModifier);
    // The line ends on both sides make this match the whole line, not just the start of a longer
    // value.
    EXPECT_TRUE(readBytes(path("typed.zrk")).contains("\r\nINTERVAL=abc\r\n"));
    // Saving must neither check nor correct the text; that is left to the moment when the focus
    // leaves the box.
    EXPECT_EQ(txtPitch()->text(), "abc");

    // Opening that file later ignores the INTERVAL that is no number.
    window.pitch().setNumber(30);
    txtPitch()->setFocus();
    fileDialog.answers = {path("typed.zrk")};
    QTest::keyClick(txtPitch(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(window.windowTitle(), "Zenrik ver.1.20 (typed.zrk)");
    EXPECT_EQ(txtPitch()->text(), "30");
    EXPECT_EQ(window.pitch().scrollValue(), -32738);

    // An unchecked text in the box is replaced by the file's number, and stays when the box
    // is left.
    const QString file = makeParameterFile("i20.zrk", {"[SOUND]", "INTERVAL=20"});
    txtPitch()->setFocus();
    txtPitch()->selectAll();
    QTest::keyClick(txtPitch(), Qt::Key_Delete);
    // The 7 is typed but the box is not left, so it is still unchecked when Open replaces it.
    QTest::keyClicks(txtPitch(), "7");
    fileDialog.answers = {file};
    QTest::keyClick(txtPitch(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(txtPitch()->text(), "20");
    // Leaving the box starts its check. If the typed 7 were still remembered, it would come back
    // here and replace the 20.
    find<QLineEdit>("txtTime")->setFocus();
    EXPECT_EQ(txtPitch()->text(), "20");
    EXPECT_EQ(window.pitch().number(), 20);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

TEST_F(ParameterSetTest, AFailedOpenChangesNothingAndSaysWhy)
{
    // Something opened before, so a lost store or title would show.
    window.openParameterFile(
        makeParameterFile("good.zrk", {"[SOUND]", "COUNT1=" + wave, "INTERVAL=42", "[PROGRESS]",
                                       "STATE=3", "LEFT=10", "TOP=20", "[USER]", "mine=1"}));
    ASSERT_EQ(window.windowTitle(), "Zenrik ver.1.20 (good.zrk)");
    ASSERT_TRUE(boxes.shown.isEmpty());

    // Eight sections are the most a store takes. Each of the nine carries INTERVAL=5, so settings
    // or store entries taken over before the ninth is refused would show against the 42 loaded
    // above.
    QByteArray nine;
    for (int i = 1; i <= 9; ++i)
        nine += "[S" + QByteArray::number(i) + "]\r\nINTERVAL=5\r\n";
    makeFile("nine.zrk", nine);
    // Two valid lines and then as many semicolons as the limit allows bytes: 21 bytes too many,
    // and readable but for its size.
    makeFile("big.zrk", "[SOUND]\r\nINTERVAL=5\r\n" + QByteArray(IniFileMaxBytes, ';'));
    // Blank lines and not an empty array, which makeFile would replace with its default content.
    makeFile("empty.zrk", "\r\n\r\n");
    ASSERT_TRUE(QDir().mkdir(path("folder.zrk")));
    const QString locked = makeParameterFile("locked.zrk", {"[SOUND]", "INTERVAL=5"});
    // Only the right to write is left, so the file is there but cannot be opened for reading.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);

    const struct
    {
        const char *what;
        QString file;
        qint16 status;
    } cases[] = {
        {"missing file", path("none.zrk"), IniStatus::FileNotFound},
        {"missing folder", path("no/such.zrk"), IniStatus::PathNotFound},
        {"a folder", path("folder.zrk"), IniStatus::PathFileAccessError},
        {"a ninth section", path("nine.zrk"), IniStatus::NinthSection},
        {"over 1 MiB", path("big.zrk"), IniStatus::FileTooLarge},
        {"no line at all", path("empty.zrk"), IniStatus::NoNonEmptyLine},
        {"unreadable", locked, IniStatus::PermissionDenied},
    };
    // Taken once and compared after every case. No case may change anything, so the same lines
    // hold for all of them.
    const QStringList before = state();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.status == IniStatus::PermissionDenied && ::geteuid() == 0) {
            std::cout << "skipped the unreadable file: root reads any file\n";
            continue;
        }
        boxes.shown.clear();
        open(c.file);
        // The full list of boxes is compared: one warning with the path and the reason, and
        // nothing else.
        EXPECT_EQ(boxes.shown,
                  QStringList{warning(T::openFailed(c.file, iniStatusReason(c.status)))});
        EXPECT_EQ(state(), before);
    }
}

TEST_F(ParameterSetTest, AFailedSaveKeepsTheOldFileAndSaysWhy)
{
    // A sound file whose name code page 932 cannot hold: nothing is written at all.
    const QString emoji = makeFile("🔔.wav");
    chooseSound(1, Wave, emoji);
    const QString title = window.windowTitle();
    save(path("emoji.zrk"));
    EXPECT_EQ(warnings(), QStringList{warning(T::saveFailed(
                              path("emoji.zrk"), iniStatusReason(IniStatus::TextNotInCodePage)))});
    EXPECT_FALSE(QFile::exists(path("emoji.zrk")));
    EXPECT_EQ(window.windowTitle(), title);
    // The name has to go before the next save, or that would stop at the encoding again and not
    // reach the file system.
    chooseSound(1, Beep, {});

    boxes.shown.clear();
    save(path("no/such/folder/x.zrk"));
    EXPECT_EQ(warnings(),
              QStringList{warning(T::saveFailed(path("no/such/folder/x.zrk"),
                                                iniStatusReason(IniStatus::PathNotFound)))});
    EXPECT_EQ(window.windowTitle(), title);

    // Skipping ends the test here, but the checks above have already run and still count.
    if (!mountTmpfs(32))
        GTEST_SKIP() << "cannot mount a tmpfs here (" << mountError
                     << "); the full and read-only file systems need root or CAP_SYS_ADMIN";
    const QString target = mountPoint + "/set.zrk";
    const QByteArray old = "[OLD]\r\nkeep=this\r\n\r\n";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(old), old.size());
        file.close(); // on the disk before the rest is filled
        ASSERT_EQ(readBytes(target), old);
        QFile filler(mountPoint + "/filler");
        // Unbuffered, so that write() itself reports the full disk; with a buffer the blocks could
        // be accepted first and fail only later.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        // Ends at the first block that is not written whole. With pages of 4 KiB the 32 KiB make
        // eight: one holds the old file, and seven blocks fit beside it.
        while (filler.write(block) == block.size()) {
        }
    }
    boxes.shown.clear();
    save(target);
    EXPECT_EQ(warnings(),
              QStringList{warning(T::saveFailed(target, iniStatusReason(IniStatus::DiskFull)))});
    // The old content must still be complete, which rules out a save that empties the target
    // before it knows that the new text fits.
    EXPECT_EQ(readBytes(target), old);
    EXPECT_EQ(window.windowTitle(), title);

    // With the space free again, the read-only state is the only thing left that can make the next
    // save fail.
    ASSERT_TRUE(QFile::remove(mountPoint + "/filler"));
    // Linux refuses to remount read-only while a file is open for writing; both files were closed
    // at the end of the block above.
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs",
                      MS_REMOUNT | MS_RDONLY, "size=32k"),
              0)
        << std::strerror(errno);
    boxes.shown.clear();
    save(target);
    EXPECT_EQ(warnings(), QStringList{warning(T::saveFailed(
                              target, iniStatusReason(IniStatus::ReadOnlyFileSystem)))});
    EXPECT_EQ(readBytes(target), old);
    // Hidden files are included, so a temporary file left by either failed save would be found.
    EXPECT_EQ(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden), QStringList{"set.zrk"});
    EXPECT_EQ(window.windowTitle(), title);
}

TEST_F(ParameterSetTest, SaveRefusesValuesThatWouldNotReadBackAndTouchesNothing)
{
    window.openParameterFile(
        makeParameterFile("start.zrk", {"[SOUND]", "INTERVAL=15", "[X]", "k=1"}));
    // A copy, not a reference, so it keeps the store as it was before the saves.
    const SectionStore stored = iniData;
    const QString tab = makeFile("a\tb.wav");
    const QString cr = makeFile("a\rb.mid");
    const struct
    {
        const char *what;
        // undo brings back a value that can be saved, so each case has exactly one setting to be
        // refused and the message expected belongs to it.
        std::function<void()> set, undo;
        QString message;
    } cases[] = {
        {"TAB in a sound file", [&] { chooseSound(1, Wave, tab); },
         [&] { chooseSound(1, Beep, {}); }, T::soundFileBreaksLine(1)},
        {"CR in a sound file", [&] { chooseSound(3, Midi, cr); }, [&] { chooseSound(3, Beep, {}); },
         T::soundFileBreaksLine(3)},
        {"TAB in the interval box", [&] { txtPitch()->setText("1\t5"); },
         [&] { txtPitch()->setText("15"); }, T::intervalBreaksLine},
        {"CR in the lead-time box", [&] { txtSecOpt()->setText("0\r"); },
         [&] { txtSecOpt()->setText("0"); }, T::leadTimeBreaksLine},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        // Emptied after c.set(), because choosing a sound goes through the file dialog as well and
        // would spoil the check that Save shows none.
        boxes.shown.clear();
        fileDialog.shown.clear();
        save(path("refused.zrk"));
        EXPECT_EQ(boxes.shown, QStringList{warning(c.message)});
        EXPECT_TRUE(fileDialog.shown.isEmpty()) << "refused before the dialog";
        // The refusal has to come before the settings go into the store, unlike a cancelled
        // dialog, after which the store already holds them.
        EXPECT_EQ(iniData, stored);
        EXPECT_FALSE(QFile::exists(path("refused.zrk")));
        c.undo();
    }

    // A file with eight sections of its own leaves no room for the program's.
    QStringList eight;
    // Eight sections are still accepted by Open. Save then needs SOUND and PROGRESS as the ninth
    // and tenth and must refuse without adding just one of them.
    for (int i = 1; i <= 8; ++i)
        eight << QStringLiteral("[S%1]").arg(i) << "k=1";
    window.openParameterFile(makeParameterFile("eight.zrk", eight));
    const SectionStore full = iniData;
    boxes.shown.clear();
    save(path("refused.zrk"));
    EXPECT_EQ(boxes.shown, QStringList{warning(T::storeFull)});
    EXPECT_EQ(iniData, full);
    EXPECT_FALSE(QFile::exists(path("refused.zrk")));
}

TEST_F(ParameterSetTest, TheZrkEndingAndTheQuestionBeforeReplacingAnotherFile)
{
    const QByteArray old = "[OLD]\r\nkeep=this\r\n\r\n";
    const struct
    {
        // The ending counts only in lower case, so "x.ZRK" becomes "x.ZRK.zrk". The program asks
        // only when it has added the ending and the resulting name exists, because the dialog
        // itself never saw that name.
        const char *chosen, *written;
        bool exists;                // the written name is there before
        std::optional<bool> answer; // to the question, none when none is asked
    } cases[] = {
        {"x.ZRK", "x.ZRK.zrk", false, {}},  {"x", "x.zrk", false, {}},
        {"x.zrk", "x.zrk", true, {}}, // the dialog asked already
        {"y", "y.zrk", true, false},        {"y", "y.zrk", true, true},
        {"x.ZRK", "x.ZRK.zrk", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.chosen << " exists " << c.exists);
        const QString written = path(c.written);
        // Earlier cases write some of the same names, so the file is removed first and made again
        // only where the case wants it to exist.
        QFile::remove(written);
        if (c.exists)
            makeFile(c.written, old);
        // A title that no save would set, so it shows whether the title was changed.
        window.setWindowTitle("before");
        boxes.shown.clear();
        if (c.answer)
            boxes.answers = {*c.answer};
        save(path(c.chosen));

        const bool asked = c.answer.has_value();
        EXPECT_EQ(boxes.shown, asked ? QStringList{"question|Zenrik|" + T::replaceQuestion(written)}
                                     : QStringList{});
        const bool writes = !asked || *c.answer;
        // The old file began with [OLD]. Starting with [SOUND] means that the whole file was
        // replaced and nothing of the old one was merged in.
        EXPECT_EQ(readBytes(written).startsWith("[SOUND]\r\n"), writes);
        if (!writes) {
            EXPECT_EQ(readBytes(written), old);
        }
        EXPECT_EQ(window.windowTitle(),
                  writes ? "Zenrik ver.1.20 (" + QString::fromLatin1(c.written) + ")" : "before");
        if (QString::fromLatin1(c.chosen) != QString::fromLatin1(c.written)) {
            EXPECT_FALSE(QFile::exists(path(c.chosen))) << "only the name with the ending";
        }
    }
}

TEST_F(ParameterSetTest, CancelledDialogsSayNothing)
{
    window.openParameterFile(makeParameterFile("start.zrk", {"[SOUND]", "INTERVAL=15"}));
    const QStringList before = state();
    open({});
    EXPECT_EQ(state(), before);

    // A cancelled Save has already put the settings into the store, and writes nothing.
    window.pitch().setNumber(33);
    // Listed before the cancelled Save and compared after it, so a new file, even a hidden one,
    // would show.
    const QStringList files = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);
    save({});
    // The opened file says 15, so the 33 can only have been put into the store by the Save that
    // was then cancelled.
    EXPECT_EQ(GetIniString(iniData, "SOUND", "INTERVAL"), "33");
    EXPECT_EQ(GetIniString(iniData, "PROGRESS", "STATE"), "0");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), files);
    EXPECT_EQ(window.windowTitle(), "Zenrik ver.1.20 (start.zrk)");
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(ParameterSetTest, DialogsStartInTheFolderOfTheLastFileOpenedOrSaved)
{
    open({});
    ASSERT_TRUE(QDir().mkdir(path("sub")));
    const QString file = makeParameterFile("a.zrk", {"[SOUND]", "INTERVAL=15"});
    open(file);
    save(path("sub/b"));
    open({});
    open(path("none.zrk")); // a failed Open does not move the folder
    save({});
    // Six dialogs in order. The first two start at home, since the cancelled one moved nothing.
    // The Save starts in the folder of a.zrk, and the last three in "sub", where b.zrk was saved;
    // the failed Open between them does not change that.
    EXPECT_EQ(fileDialog.dirs, QStringList({QDir::homePath(), QDir::homePath(), dir.path(),
                                            path("sub"), path("sub"), path("sub")}));

    // The sound dialogs are not sent there.
    chooseSound(0, Wave, wave);
    EXPECT_EQ(fileDialog.dirs.last(), QString());

    // A folder that is gone since sends the dialog home.
    ASSERT_TRUE(QFile::remove(path("sub/b.zrk")));
    // rmdir removes only an empty folder, so the saved file, which got its ending on the way, is
    // deleted first.
    ASSERT_TRUE(QDir().rmdir(path("sub")));
    open({});
    EXPECT_EQ(fileDialog.dirs.last(), QDir::homePath());
}

TEST_F(ParameterSetTest, ThePanelKeepsItsFallBacksOnlyWhileLoading)
{
    SoundOptionPanel &panel = window.panel();
    chooseSound(2, Wave, path("gone.wav")); // the user's own choice falls back silently

    // The other slots stay empty, which means no sound and is not a loss, so slot 3 alone can
    // appear in the list.
    std::array<QString, cueSlotCount> files;
    files[3] = path("gone.mid");
    const QList<LoadFallback> lost = panel.loadFiles(files);
    ASSERT_EQ(lost.size(), 1) << "the user's choice is not among them";
    EXPECT_EQ(lost[0].slot, 3);
    EXPECT_EQ(lost[0].file, path("gone.mid"));
    EXPECT_FALSE(lost[0].reason.isEmpty());
    // The second load has no file to lose. An empty result shows that the entry for slot 3 was not
    // carried over from the load before.
    EXPECT_TRUE(panel.loadFiles({}).isEmpty()) << "given once";
}

} // namespace
