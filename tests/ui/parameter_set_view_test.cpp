// Timer->Open and Timer->Save against a fake window: what the commands read from the window, what
// they hand it, and what they ask and tell the user, with no widget of the program around.
#include "params/ini_file.h"
#include "params/ini_status.h"
#include "params/parameter_set.h"
#include "scripted_dialogs.h"
#include "test_files.h"
#include "ui/dialogs.h"
#include "ui/parameter_set_commands.h"
#include "ui/parameter_set_texts.h"
#include "ui/parameter_set_view.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace T = ParameterSetTexts;

namespace {

// A window that shows fixed settings and keeps what it is given.
class FakeView final : public ParameterSetView
{
public:
    SaveValues shownParameterSet() const override { return shown; }
    // Answers each call with the same preset list, whatever the values are. The fake never looks
    // at the sound paths, so a test decides alone which slots fall back, and no sound file has to
    // exist.
    QList<LoadFallback> applyParameterSet(const OpenValues &values) override
    {
        applied << values;
        return fallbacks;
    }
    void showParameterFileName(const QString &fileName) override { fileNames << fileName; }
    QWidget *parameterDialogParent() override { return &parent; }

    SaveValues shown;              // what Save reads
    QList<LoadFallback> fallbacks; // what each apply answers
    QList<OpenValues> applied;     // what Open handed over
    QStringList fileNames;         // the title's file names, in order
    QWidget parent;                // what every dialog and box must belong to
};

// Each test gets a fresh fixture, so the records of the fakes and the store start out empty. The
// fake window holds a real QWidget, so a QApplication must exist before a fixture is built.
class ParameterSetViewTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a usable
    // directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name) const { return dir.filePath(name); }
    // Returns the full path so that a test can pass it straight to a command or a scripted answer.
    // The check is an EXPECT because ASSERT macros need a function returning void.
    QString makeFile(const QString &name, const QByteArray &bytes)
    {
        EXPECT_TRUE(test_files::writeFile(path(name), bytes)) << name.toStdString();
        return path(name);
    }
    // Builds a warning in the form the scripted boxes record it: kind, title and text with bars
    // between them.
    QString warning(const QString &text) const { return "warning|" + T::boxTitle + "|" + text; }

    QTemporaryDir dir;
    FakeView view;
    // Shared with the commands: a test seeds it before a call and compares it afterwards.
    SectionStore iniData;
    ScriptedFileDialog fileDialog;
    ScriptedMessageBoxes boxes;
    // Must stay the last member: it is built from the four above, which are constructed in order
    // of declaration and destroyed after it.
    ParameterSetCommands commands{view, iniData, fileDialog, boxes};
};

TEST_F(ParameterSetViewTest, OpenHandsTheWindowWhatTheFileSaysAndNamesItInTheTitle)
{
    // COUNT1 to COUNT3 are left out on purpose, so that slot 1 can be checked to come out empty.
    const QString file = makeFile("set.zrk", "[SOUND]\r\nCOUNT0=/a/b.wav\r\nCOUNT4SEC=12\r\n"
                                             "INTERVAL=20\r\n[PROGRESS]\r\nSTATE=2\r\n"
                                             "LEFT=1.5\r\nTOP=-2\r\n");
    // A section the file lacks: it would survive if Open merged the file into the store instead of
    // replacing the contents.
    iniData[0] = QStringLiteral("[OLD]");
    fileDialog.answers = {file};
    commands.Open();

    EXPECT_EQ(fileDialog.shown, QStringList{"open|" + T::openFilter + "|" + T::initialName});
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join('\n').toStdString();
    // Fatal, because the next line indexes the list and an empty one would be read out of range.
    ASSERT_EQ(view.applied.size(), 1);
    const OpenValues &v = view.applied[0];
    EXPECT_EQ(v.soundFile[0], "/a/b.wav");
    EXPECT_TRUE(v.soundFile[1].isEmpty());
    EXPECT_EQ(v.leadTime, 12);
    EXPECT_EQ(v.interval, 20);
    EXPECT_EQ(v.progressMode, 2);
    // 1.5 and -2 have exact binary forms, so comparing floats for equality is sound here.
    EXPECT_EQ(v.progressLeft, 1.5f);
    EXPECT_EQ(v.progressTop, -2.0f);
    EXPECT_EQ(view.fileNames, QStringList{"set.zrk"});
    EXPECT_EQ(FindSection(iniData, QStringLiteral("OLD")), -1) << "the store is the file's now";
    EXPECT_GE(FindSection(iniData, QStringLiteral("PROGRESS")), 0);
}

TEST_F(ParameterSetViewTest, OpenTellsOfEverySlotThatFellBackInOneWarning)
{
    const QString file = makeFile("lost.zrk", "[SOUND]\r\nCOUNT1=/x/a.wav\r\nCOUNT3=/x/b.mid\r\n");
    view.fallbacks = {{1, "/x/a.wav", "ない"}, {3, "/x/b.mid", "だめ"}};
    commands.openFile(file);

    // One entry in the list means one box: a heading, then a line per slot, joined by CR LF with
    // none at the end.
    EXPECT_EQ(boxes.shown, QStringList{warning(T::soundFilesLost + "\r\n" +
                                               T::soundFileLost(1, "/x/a.wav", "ない") + "\r\n" +
                                               T::soundFileLost(3, "/x/b.mid", "だめ"))});
    EXPECT_EQ(view.applied.size(), 1);
    EXPECT_EQ(view.fileNames, QStringList{"lost.zrk"}) << "the file is open all the same";
}

TEST_F(ParameterSetViewTest, AFileThatCannotBeReadReachesNeitherTheWindowNorTheStore)
{
    iniData[0] = QStringLiteral("[KEEP]");
    const SectionStore before = iniData;
    const QString gone = path("gone.zrk");
    commands.openFile(gone);

    EXPECT_EQ(boxes.shown,
              QStringList{warning(T::openFailed(QDir::toNativeSeparators(gone),
                                                iniStatusReason(IniStatus::FileNotFound)))});
    EXPECT_TRUE(view.applied.isEmpty());
    EXPECT_TRUE(view.fileNames.isEmpty());
    EXPECT_EQ(iniData, before);
}

TEST_F(ParameterSetViewTest, SaveWritesWhatTheWindowShowsUnderTheZrkEnding)
{
    // Empty slots lie between filled ones, so a slot that was skipped or shifted when writing
    // would show up when reading back.
    view.shown.soundFile = {"", "/s/a.wav", "", "/s/b.mid", ""};
    view.shown.leadTimeText = QStringLiteral("7");
    view.shown.intervalText = QStringLiteral("abc"); // as it stands, checked or not
    view.shown.progressMode = 3;
    view.shown.progressLeft = 12.5f;
    view.shown.progressTop = -4;
    fileDialog.answers = {path("out")};
    commands.Save();

    EXPECT_EQ(fileDialog.shown, QStringList{"save|" + T::saveFilter + "|" + T::initialName});
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join('\n').toStdString();
    EXPECT_EQ(view.fileNames, QStringList{"out.zrk"});
    SectionStore written;
    // Read into a separate store, so the comparison below tests the bytes on disk and not the
    // memory Save worked on.
    ASSERT_EQ(ReadIniFile(path("out.zrk"), written), IniStatus::Ok);
    EXPECT_EQ(written, iniData) << "the file holds the store";
    const OpenValues back = readOpenValues(written);
    EXPECT_EQ(back.soundFile, view.shown.soundFile);
    EXPECT_EQ(back.leadTime, 7);
    // "abc" is no number, so the parsed value is absent, while the raw text below is still kept.
    EXPECT_EQ(back.interval, std::nullopt);
    EXPECT_EQ(GetIniString(written, QStringLiteral("SOUND"), QStringLiteral("INTERVAL")), "abc");
    EXPECT_EQ(back.progressMode, 3);
    EXPECT_EQ(back.progressLeft, 12.5f);
    EXPECT_EQ(back.progressTop, -4.0f);
}

TEST_F(ParameterSetViewTest, WhatWouldNotReadBackIsRefusedBeforeTheDialog)
{
    // Each case spoils a single field and leaves the other two valid, so the message must name
    // that very field.
    const struct
    {
        const char *what;
        QString leadTime, interval, soundFile2;
        QString message;
    } cases[] = {
        {.what = "a TAB in the interval",
         .leadTime = "5",
         .interval = "1\t2",
         .soundFile2 = "",
         .message = T::intervalBreaksLine},
        {.what = "a CR in the lead time",
         .leadTime = "5\r",
         .interval = "10",
         .soundFile2 = "",
         .message = T::leadTimeBreaksLine},
        {.what = "a TAB in a sound file",
         .leadTime = "5",
         .interval = "10",
         .soundFile2 = "/a\tb.wav",
         .message = T::soundFileBreaksLine(2)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The fakes add to their records, so these are emptied each round. The store and the title
        // names are not: they must stay untouched through all rounds.
        boxes.shown.clear();
        fileDialog.shown.clear();
        // All three fields are set anew, or the bad value of the round before would still be
        // there: round two puts "10" over "1\t2".
        view.shown.leadTimeText = c.leadTime;
        view.shown.intervalText = c.interval;
        view.shown.soundFile[2] = c.soundFile2;
        commands.Save();
        EXPECT_EQ(boxes.shown, QStringList{warning(c.message)});
        EXPECT_TRUE(fileDialog.shown.isEmpty());
        EXPECT_EQ(iniData, SectionStore{});
        EXPECT_TRUE(view.fileNames.isEmpty());
    }
}

// Every dialog and box of both commands, on success and on failure, belongs to the window.
TEST_F(ParameterSetViewTest, EveryDialogAndBoxBelongsToTheWindow)
{
    const QString file = makeFile("a.zrk", "[SOUND]\r\nCOUNT2=/x/c.wav\r\n");
    view.fallbacks = {{2, "/x/c.wav", "ない"}};
    fileDialog.answers = {file};
    commands.Open(); // the dialog and the warning of what fell back
    commands.openFile(path("gone.zrk"));
    // The dialog will answer "b" while the file is "b.zrk", so the question appears only if the
    // ending is added before looking for an existing file.
    makeFile("b.zrk", "");
    boxes.answers = {false};
    fileDialog.answers = {path("b")}; // "b.zrk" is there: asked before it is replaced
    commands.Save();
    view.shown.intervalText = QStringLiteral("1\t2");
    commands.Save(); // refused with a warning

    // Open and the first Save show a dialog each; openFile needs none and the last Save is refused
    // earlier. The four boxes are the fallback warning, the failed read, the replace question and
    // the refusal. Without these counts the loop could pass on empty lists.
    EXPECT_EQ(fileDialog.parents.size(), 2);
    EXPECT_EQ(boxes.parents.size(), 4) << boxes.shown.join('\n').toStdString();
    for (QWidget *p : fileDialog.parents + boxes.parents)
        EXPECT_EQ(p, &view.parent);
}

TEST_F(ParameterSetViewTest, CancelledDialogsChangeNothing)
{
    // A null name stands for a cancelled dialog, one for each command.
    fileDialog.answers = {QString(), QString()};
    commands.Open();
    commands.Save();
    // Shows that both commands got as far as asking, so the empty records below come from the
    // cancelling.
    EXPECT_EQ(fileDialog.shown.size(), 2);
    EXPECT_TRUE(view.applied.isEmpty());
    EXPECT_TRUE(view.fileNames.isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

} // namespace
