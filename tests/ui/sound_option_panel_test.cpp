/*
 * Drives the sound panel through simulated clicks and through loadFiles, then reads the outcome
 * from the slot table, the checked buttons and the log of device commands. The fixture wires one
 * panel to recording devices, a scripted file dialog and scripted message boxes, so a test sets
 * the dialog's answers first, clicks, and compares the records afterwards. Since those records run
 * on, a test clears them where earlier steps would blur the result. A parameterised suite sends
 * bad sound files down both the click path and the load path, and the closing tests try ExistFile
 * on real file system entries.
 */
#include "audio_fixtures.h"
#include "bad_sound_files.h"
#include "recording_sound_devices.h"
#include "scripted_dialogs.h"
#include "test_files.h"
#include "ui/dialogs.h"
#include "ui/entry_pair.h"
#include "ui/sound_option_panel.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class SoundOptionPanelTest : public ::testing::Test
{
protected:
    // A disabled button ignores mouse clicks, so the controls are enabled here, and the scripted
    // boxes are set before any click so that no real message box can block the run. The path in
    // missing is only named, never created.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        wave = makeFile("bell.wav");
        midi = makeFile("tune.mid");
        missing = dir.filePath("gone.wav");
        panel.setMessageBoxes(&boxes);
        panel.setControlsEnabled(true);
        panel.show();
    }
    // The name's ending picks the content: .wav gets a square wave, anything else a MIDI file. A
    // failed write is reported with EXPECT_TRUE because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    QString makeFile(const QString &name)
    {
        const QString path = dir.filePath(name);
        // Real sound files: the panel lets only what passes the sound gate stand.
        EXPECT_TRUE(test_files::writeFile(
            path, name.endsWith(".wav")
                      ? audio_fixtures::wavFile(audio_fixtures::squareWave(50, 8000))
                      : audio_fixtures::midiFile(100)));
        return path;
    }
    // Sends a press and a release to the button itself, so the panel reacts as it does to a user;
    // selectRow is the way in from code.
    void click(int slot, int row) { QTest::mouseClick(panel.button(slot, row), Qt::LeftButton); }

    QTemporaryDir dir;
    QString wave, midi, missing;
    CueSlotTable table;
    RecordingSoundDevices devices;
    ScriptedFileDialog dialog;
    ScriptedMessageBoxes boxes;
    // The panel is built from table, devices and dialog, so it has to stay below them: members are
    // constructed in order of declaration and destroyed in reverse.
    SoundOptionPanel panel{table, devices, dialog, 15.0, nullptr};
};

TEST_F(SoundOptionPanelTest, StartsWithBeepEverywhereAndEverythingDisabled)
{
    CueSlotTable fresh;
    SoundOptionPanel p(fresh, devices, dialog, 15.0, nullptr);
    fresh.soundKind.fill(7); // prove that InitSoundDev writes every slot
    p.InitSoundDev();
    for (int slot = 0; slot < cueSlotCount; ++slot) {
        EXPECT_EQ(fresh.soundKind[slot], Beep);
        EXPECT_TRUE(fresh.soundFile[slot].isEmpty());
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(p.button(slot, row)->isChecked(), row == 0);
            EXPECT_FALSE(p.button(slot, row)->isEnabled());
        }
    }
    EXPECT_FALSE(p.secOpt().text()->isEnabled());
    EXPECT_FALSE(p.secOpt().scroll()->isEnabled());
    // Both panels share these devices, so the empty log covers the fixture's set-up as well as
    // InitSoundDev.
    EXPECT_TRUE(devices.log.isEmpty());
}

TEST_F(SoundOptionPanelTest, NamesEveryControlForTestsAndScreenReaders)
{
    EXPECT_EQ(panel.objectName(), "Frame1");
    EXPECT_EQ(panel.title(), "SOUND OPTION");
    EXPECT_EQ(panel.button(3, 1)->objectName(), "optCount3_1");
    EXPECT_EQ(panel.button(3, 1)->accessibleName(), "3 Wave");
    EXPECT_EQ(panel.button(0, 2)->accessibleName(), "0 MIDI");
    EXPECT_EQ(panel.button(4, 0)->accessibleName(), "4 Beep");
    EXPECT_NE(panel.findChild<QRadioButton *>("optCount4_2"), nullptr);
    EXPECT_NE(panel.findChild<QLineEdit *>("txtSecOpt"), nullptr);
    EXPECT_NE(panel.findChild<QScrollBar *>("vscrlSecOpt"), nullptr);
    for (const char *name : {"Frame2", "Frame3", "Frame4", "Frame5", "Frame6"})
        EXPECT_NE(panel.findChild<QGroupBox *>(name), nullptr) << name;
}

// What a click on a row does, for every column: the file asked for, the commands sent, and
// the slot it leaves behind.
TEST_F(SoundOptionPanelTest, EachRowOfEachColumn)
{
    enum Answer { Existing, Missing, Cancel };
    const struct
    {
        int row;
        Answer answer;
        // Row numbers and sound kinds share their values, so this one number is compared with both
        // the table and the checked button.
        int kind;
        bool keepsFile;
    } cases[] = {
        {Wave, Existing, Wave, true}, {Wave, Missing, Beep, false}, {Wave, Cancel, Beep, false},
        {Midi, Existing, Midi, true}, {Midi, Missing, Beep, false}, {Midi, Cancel, Beep, false},
    };
    for (int slot = 0; slot < cueSlotCount; ++slot) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "slot " << slot << " row " << c.row << " answer " << c.answer);
            // Every case starts from Beep. In column 0 going to Beep sends a close of its own, so
            // the log is cleared after this call, not before it.
            panel.selectRow(slot, Beep);
            devices.log.clear();
            dialog.shown.clear();
            const QString file = c.row == Wave ? wave : midi;
            dialog.answers = {c.answer == Existing  ? file
                              : c.answer == Missing ? missing
                                                    : QString()};
            click(slot, c.row);

            const QString pattern = c.row == Wave ? "*.wav" : "*.mid";
            EXPECT_EQ(dialog.shown, QStringList{"open|" + pattern + "|" + pattern});
            EXPECT_EQ(table.soundKind[slot], c.kind);
            EXPECT_EQ(panel.checkedRow(slot), c.kind);
            EXPECT_EQ(table.soundFile[slot], c.keepsFile ? file : QString());

            // Worked through for column 0: an existing Wave file gives one close, a missing Wave
            // file two, a missing MIDI file one, and an existing MIDI file a close and an open. In
            // columns 1 to 4 only an existing MIDI file sends anything.
            QStringList expected;
            if (slot == 0 && c.row == Wave)
                expected << "close midifile"; // before the dialog opens
            if (c.row == Midi && c.answer == Existing)
                expected << "close midifile"
                         << "open " + midi;
            if (slot == 0 && c.answer == Missing)
                expected << "close midifile"; // the fall-back to Beep in column 0
            EXPECT_EQ(devices.log, expected);
        }
    }
}

TEST_F(SoundOptionPanelTest, CancelLeavesTheSlotExactlyAsItWas)
{
    dialog.answers = {wave};
    click(2, Wave);
    // The slot must hold a Wave file before the cancel: from Beep, staying put and falling back to
    // Beep would look the same.
    ASSERT_EQ(table.soundKind[2], Wave);
    dialog.answers = {QString()};
    click(2, Midi);
    EXPECT_EQ(panel.checkedRow(2), Wave);
    EXPECT_EQ(table.soundKind[2], Wave);
    EXPECT_EQ(table.soundFile[2], wave);
}

TEST_F(SoundOptionPanelTest, ClickingTheCheckedWaveRowAgainChoosesAnotherFile)
{
    const QString other = makeFile("other.wav");
    // The answers are used up in order. The second click does not change which button is checked,
    // so only a handler that runs on the click itself, not on a change of state, asks for a file
    // again.
    dialog.answers = {wave, other};
    click(1, Wave);
    click(1, Wave);
    EXPECT_EQ(dialog.shown.size(), 2);
    EXPECT_EQ(table.soundFile[1], other);
    EXPECT_EQ(table.soundKind[1], Wave);
}

TEST_F(SoundOptionPanelTest, BeepEmptiesTheFileAndOnlyColumnZeroClosesTheMidiDevice)
{
    for (int slot : {0, 3}) {
        dialog.answers = {midi};
        click(slot, Midi);
        devices.log.clear();
        click(slot, Beep);
        EXPECT_EQ(table.soundKind[slot], Beep);
        EXPECT_TRUE(table.soundFile[slot].isEmpty());
        EXPECT_EQ(devices.log, slot == 0 ? QStringList{"close midifile"} : QStringList{});
    }
}

TEST_F(SoundOptionPanelTest, ColumnsAreIndependent)
{
    dialog.answers = {wave, midi};
    click(1, Wave);
    click(3, Midi);
    click(2, Beep);
    const int rows[] = {Beep, Wave, Beep, Midi, Beep};
    for (int slot = 0; slot < cueSlotCount; ++slot) {
        EXPECT_EQ(panel.checkedRow(slot), rows[slot]) << slot;
        EXPECT_EQ(table.soundKind[slot], rows[slot]) << slot;
    }
}

TEST_F(SoundOptionPanelTest, LoadingTakesTheFilesWithoutAnyDialogOrWarning)
{
    // Each row by its file's ending; the two missing files fall back to Beep.
    const QList<LoadFallback> lost =
        panel.loadFiles({wave, midi, missing, dir.filePath("gone.mid"), wave});

    EXPECT_TRUE(dialog.shown.isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty());
    ASSERT_EQ(lost.size(), 2);
    EXPECT_EQ(lost[0].slot, 2);
    EXPECT_EQ(lost[1].slot, 3);
    const int kinds[] = {Wave, Midi, Beep, Beep, Wave};
    for (int slot = 0; slot < cueSlotCount; ++slot) {
        EXPECT_EQ(table.soundKind[slot], kinds[slot]) << slot;
        EXPECT_EQ(panel.checkedRow(slot), kinds[slot]) << slot;
        EXPECT_EQ(table.soundFile[slot].isEmpty(), kinds[slot] == Beep) << slot;
    }
    // Column 0 sends the first close when it takes its Wave file; column 1 sends the second close
    // and the open. The fall-backs in columns 2 and 3 send nothing, since only column 0 closes the
    // device on Beep.
    EXPECT_EQ(devices.log, QStringList({"close midifile", "close midifile", "open " + midi}));
}

TEST_F(SoundOptionPanelTest, SelectingFromCodeRunsTheHandlerEvenWhenTheRowIsChecked)
{
    // A Wave slot whose file disappeared: re-selecting Wave while loading must fall back.
    dialog.answers = {wave};
    click(4, Wave);
    // The table still names the file and the Wave button is still checked, so the load below asks
    // for the state the slot already shows.
    QFile::remove(wave);
    std::array<QString, cueSlotCount> files;
    files[4] = wave;
    panel.loadFiles(files);
    EXPECT_EQ(table.soundKind[4], Beep);
    EXPECT_TRUE(table.soundFile[4].isEmpty());
    EXPECT_EQ(panel.checkedRow(4), Beep);
}

// The chosen file is named by the checked button's tooltip, one step after another in a column:
// a new choice moves it, a cancel keeps it, Beep and a fall-back to Beep clear it.
TEST_F(SoundOptionPanelTest, TheCheckedFileButtonNamesItsFileAsTooltip)
{
    const QString other = makeFile("other.wav");
    // Each step starts from the state the previous one left, so the order matters: the cancelled
    // MIDI choice in the third step has to leave other.wav, chosen in the second, on the Wave
    // button.
    const struct
    {
        int row;
        QString answer; // what the dialog returns (empty: cancel)
        int tipRow;     // the button that shows a tooltip, -1 for none
        QString tip;
    } steps[] = {
        {Wave, wave, Wave, wave}, {Wave, other, Wave, other}, {Midi, QString(), Wave, other},
        {Midi, midi, Midi, midi}, {Beep, QString(), -1, {}},  {Wave, missing, -1, {}},
        {Midi, midi, Midi, midi},
    };
    for (int slot : {0, 4}) {
        panel.selectRow(slot, Beep);
        for (const auto &s : steps) {
            SCOPED_TRACE(testing::Message() << "slot " << slot << " row " << s.row << " answer "
                                            << s.answer.toStdString());
            // Assigned rather than appended: the Beep step opens no dialog, and its unused answer
            // must not be left for the next step.
            dialog.answers = {s.answer};
            click(slot, s.row);
            for (int row = 0; row < 3; ++row)
                EXPECT_EQ(panel.button(slot, row)->toolTip(),
                          row == s.tipRow ? QDir::toNativeSeparators(s.tip) : QString())
                    << "row " << row;
        }
    }
    // Open applies a file without a dialog: its name shows all the same.
    std::array<QString, cueSlotCount> files = table.soundFile;
    // Columns 0 and 4 hand back the MIDI file they ended on, so column 2 is the only one given a
    // new name.
    files[2] = wave;
    panel.loadFiles(files);
    EXPECT_EQ(panel.button(2, Wave)->toolTip(), QDir::toNativeSeparators(wave));
    EXPECT_TRUE(panel.button(1, Wave)->toolTip().isEmpty()); // other columns untouched
}

TEST_F(SoundOptionPanelTest, FilesThatPassTheGateAreHandedOnToBeDecoded)
{
    dialog.answers = {wave, midi};
    click(2, Wave);
    click(3, Midi);
    EXPECT_EQ(devices.prepared, QStringList({"wave " + wave, "midi " + midi}));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(SoundOptionPanelTest, AFileTheDecoderRefusesAtOnceIsRefusedLikeTheGatesOwn)
{
    // The file itself is a valid Wave file and gets through the gate; the refusal comes from the
    // recording devices, which hold it under the file's path.
    devices.decoderRefusals[wave] = QStringLiteral("Wave を読み込めません（壊れた係数）");
    dialog.answers = {wave};
    click(1, Wave);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].contains(QStringLiteral("壊れた係数")));
    EXPECT_EQ(table.soundKind[1], Beep);
    EXPECT_TRUE(table.soundFile[1].isEmpty());

    devices.decoderRefusals[midi] = QStringLiteral("だめ");
    std::array<QString, cueSlotCount> files;
    files[2] = midi;
    const QList<LoadFallback> fallbacks = panel.loadFiles(files);
    EXPECT_EQ(table.soundKind[2], Beep);
    EXPECT_FALSE(devices.log.contains("open " + midi));
    // The four empty names add no entry: a column without a file is not a fall-back.
    ASSERT_EQ(fallbacks.size(), 1);
    EXPECT_EQ(fallbacks[0].reason, QStringLiteral("だめ"));
}

// Adds one bad file to the panel fixture: GetParam gives its name, the function that makes it, its
// kind and the reason the panel has to state.
class RefusedFilePanelTest : public SoundOptionPanelTest,
                             public ::testing::WithParamInterface<bad_sound_files::Case>
{
protected:
    // The cases take turns over the columns.
    int slot() const { return int(std::hash<std::string>{}(GetParam().name) % cueSlotCount); }
    int row() const { return GetParam().kind; }
};

// Chosen by the user, a file the gate refuses gives one warning that names it and the reason,
// and the slot becomes Beep; nothing of it reaches the devices.
TEST_P(RefusedFilePanelTest, ChosenGivesOneWarningAndBeep)
{
    const QString path = dir.filePath(QString::fromLatin1(GetParam().fileName));
    ASSERT_TRUE(GetParam().make(path));
    dialog.answers = {path};
    // Stays -1 if no box comes up, which is not a row and so cannot pass for Beep.
    int rowWhileWarning = -1;
    // Runs while the box is open, to catch the row at that moment; looking only after the click
    // would not show whether the slot changed before or after the warning.
    boxes.whileOpen = [&] { rowWhileWarning = panel.checkedRow(slot()); };
    click(slot(), row());

    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].startsWith("warning|" + SoundFileTexts::refusedTitle + "|"));
    EXPECT_TRUE(boxes.shown[0].contains(QDir::toNativeSeparators(path)));
    EXPECT_TRUE(boxes.shown[0].contains(QString::fromUtf8(GetParam().reason)))
        << boxes.shown[0].toStdString();
    EXPECT_EQ(rowWhileWarning, Beep); // the panel already shows what the slot will play
    EXPECT_EQ(panel.checkedRow(slot()), Beep);
    EXPECT_EQ(table.soundKind[slot()], Beep);
    EXPECT_TRUE(table.soundFile[slot()].isEmpty());
    EXPECT_TRUE(devices.prepared.isEmpty());
    EXPECT_FALSE(devices.log.contains("open " + path));
    EXPECT_TRUE(panel.loadFiles({}).isEmpty()) << "the user's choice is never Open's to report";
}

// Named by a parameter file, it turns the slot into Beep without a word and is kept for Open's
// one warning.
TEST_P(RefusedFilePanelTest, LoadedIsRecordedForOpenWithoutAWarning)
{
    const QString path = dir.filePath(QString::fromLatin1(GetParam().fileName));
    ASSERT_TRUE(GetParam().make(path));
    std::array<QString, cueSlotCount> files;
    files[slot()] = path;
    const QList<LoadFallback> fallbacks = panel.loadFiles(files);

    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(dialog.shown.isEmpty());
    EXPECT_EQ(table.soundKind[slot()], Beep);
    EXPECT_TRUE(table.soundFile[slot()].isEmpty());
    ASSERT_EQ(fallbacks.size(), 1);
    EXPECT_EQ(fallbacks[0].slot, slot());
    EXPECT_EQ(fallbacks[0].file, path);
    EXPECT_TRUE(fallbacks[0].reason.contains(QString::fromUtf8(GetParam().reason)));
    // A load hands its fall-backs over and keeps none, so a second load with empty names returns
    // nothing.
    EXPECT_TRUE(panel.loadFiles({}).isEmpty()) << "given once";
}

// The case name becomes the end of the test's name, so gtest needs it to be unique and made of
// ASCII letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, RefusedFilePanelTest, ::testing::ValuesIn(bad_sound_files::cases()),
                         [](const auto &c) { return std::string(c.param.name); });

TEST(ExistFile, AsksTheFileSystemWithoutOpeningAnything)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("a.wav");
    ASSERT_TRUE(test_files::writeFile(file, {}));
    const QString fifo = dir.filePath("pipe.wav");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const struct
    {
        QString path;
        bool exists;
    } cases[] = {
        {file, true},
        {dir.filePath("b.wav"), false},
        {dir.filePath("no/such/folder/a.wav"), false}, // a stick that is not plugged in
        {file + "/x.wav", false},                      // a file used as a folder
        {dir.path(), false},                           // a folder is no sound
        {fifo, false},                                 // would block for ever if opened
        {"/dev/null", false},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExistFile(c.path), c.exists) << c.path.toStdString();
}

TEST(ExistFile, AFolderWeMayNotReadCountsAsPresent)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, which ignores folder permissions";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_EQ(chmod(QFile::encodeName(locked).constData(), 0), 0);
    // With all permissions gone the path inside cannot be looked up, which is an error other than
    // not found. EXPECT lets the test go on after a failure, so the line below still restores the
    // folder.
    EXPECT_TRUE(ExistFile(locked + "/a.wav"));
    chmod(QFile::encodeName(locked).constData(), 0700);
}

} // namespace
