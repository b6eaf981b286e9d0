/*
 * Checks how numbers, file names and settings pass between typed values and the text lines of a
 * store. Saving goes through storeSaveValues, which fills the SOUND and PROGRESS sections, and
 * opening through readOpenValues, which turns those lines back into settings that may be missing.
 * The Save tests compare whole stores, so a changed key order, a lost foreign line or a half-done
 * Save fails as well. Two tests go on to a real file, one for the exact bytes and one for the way
 * back.
 */
#include "params/ini_file.h"
#include "params/parameter_set.h"
#include "params/section_store.h"
#include "store_text.h"
#include "test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The text holds at most seven significant digits. Up to seven digits before the point it is
// written plainly, so 1234567.8 rounds to 1234568; 12345678 has eight and becomes 1.234568E+07.
// The exponent has a sign and at least two digits, and negative zero loses its sign.
TEST(GeneralNumber, Table)
{
    const struct
    {
        float v;
        const char *text;
    } cases[] = {
        {0.0f, "0"},
        {-0.0f, "0"},
        {600.0f, "600"},
        {7.5f, "7.5"},
        {-15.0f, "-15"},
        {1234567.8f, "1234568"},
        {9999999.0f, "9999999"},
        {0.1f, "0.1"},         // the single 0.1 is 0.100000001..., seven digits show 0.1
        {5080.25f, "5080.25"}, // a fraction only when there is one
        {-3560.5f, "-3560.5"},
        {12345678.0f, "1.234568E+07"},
        {0.00001f, "1E-05"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(generalNumber(c.v), QString::fromLatin1(c.text)) << c.text;
}

// Each value here needs at most seven significant digits, so the text loses nothing. A single such
// as 12345678 would not pass: its text 1.234568E+07 reads back as 12345680.
TEST(GeneralNumber, ReadsBackAsTheSameSingleWhereSevenDigitsHoldIt)
{
    for (float v : {0.0f, 1.0f, -1.0f, 7.5f, 600.0f, 5080.0f, 115200.0f, -32768.0f, 0.25f}) {
        // A new store for each value keeps a LEFT line of an earlier round from being read back in
        // its place.
        SectionStore store;
        SaveValues values;
        values.progressLeft = v;
        ASSERT_EQ(storeSaveValues(store, values).refusal, StoreRefusal::None);
        EXPECT_EQ(readOpenValues(store).progressLeft, v) << v;
    }
}

// The comparison minds case and looks only at the end of the path. So x.ZRK gets a second ending,
// x.zrk.txt gets one after .txt, and a name that is nothing but .zrk already counts as having it.
TEST(WithParameterFileEnding, AppendsOnlyWhenTheExactEndingIsMissing)
{
    const struct
    {
        const char *chosen, *written;
    } cases[] = {
        {"/d/x.ZRK", "/d/x.ZRK.zrk"},
        {"/d/x", "/d/x.zrk"},
        {"/d/x.zrk", "/d/x.zrk"},
        {"/d/x.zr", "/d/x.zr.zrk"},
        {"/d/.zrk", "/d/.zrk"},
        {"/d/x.zrk.txt", "/d/x.zrk.txt.zrk"},
        {"x", "x.zrk"},
        {"/d/x.Zrk", "/d/x.Zrk.zrk"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(withParameterFileEnding(QString::fromUtf8(c.chosen)),
                  QString::fromUtf8(c.written))
            << c.chosen;
}

// The name is what follows the last separator. Windows takes both the slash and the backslash as
// one, other platforms only the slash, so the same text can give different names and the expected
// rows depend on the build.
TEST(FileNamePart, SplitsWhereThePlatformSeparatesFolders)
{
    const struct
    {
        const char *path, *name;
    } cases[] = {
        {"/data/set1.zrk", "set1.zrk"},
        {"set1.zrk", "set1.zrk"}, // no separator: the whole path
        {"/data/", ""},           // ends in a separator: empty
        {"/", ""},
        {"", ""},
        {"/home/u/設定 1.zrk", "設定 1.zrk"},
#if defined(Q_OS_WIN)
        {"C:\\data\\set1.zrk", "set1.zrk"},
        {"C:\\data/a\\b.zrk", "b.zrk"},
#else
        {"C:\\data\\set1.zrk", "C:\\data\\set1.zrk"}, // a backslash is part of a Linux name
        {"/tmp/a\\b.zrk", "a\\b.zrk"},
#endif
    };
    for (const auto &c : cases)
        EXPECT_EQ(fileNamePart(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

// The last four characters decide, with case: .wav gives row 1 and .mid row 2, so a.mid.wav is row
// 1. No file at all is row 0. Anything else gives no row, which differs from row 0; a blank after
// .wav is enough for that.
TEST(OptionRowForFile, FollowsTheExactEnding)
{
    const struct
    {
        const char *file;
        std::optional<int> row;
    } cases[] = {
        {"/s/bell.wav", 1},  {"/s/tune.mid", 2},   {"", 0},           {"/s/bell.WAV", {}},
        {"/s/tune.MID", {}}, {"/s/bell.wave", {}}, {"/s/x.mp3", {}},  {"wav", {}},
        {".wav", 1},         {"/s/a.mid.wav", 1},  {"/s/a.wav ", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(optionRowForFile(QString::fromUtf8(c.file)), c.row) << c.file;
}

// A store with one "SOUND" and one "PROGRESS" section holding the given values.
SectionStore storeWith(const QString &key, const QString &value)
{
    // Both headers are there from the start, so SetIniString only has to add one line. The value
    // goes in unchecked, which lets the tests store texts that no number can be read from.
    SectionStore store = storeOf({"[SOUND]", "[PROGRESS]"});
    SetIniString(store, key == "STATE" || key == "LEFT" || key == "TOP" ? "PROGRESS" : "SOUND", key,
                 value);
    return store;
}

// Out-of-range numbers are treated in two ways. COUNT4SEC is held to 0 to 65535 and INTERVAL to 3
// to 65535, so 70000 becomes 65535 and an interval of 1 becomes 3. STATE outside -32768 to 32767
// and LEFT or TOP beyond the range of a single give no setting. Whole-number settings round halves
// to the even neighbour: 12.5 gives 12 and 13.5 gives 14. Text that is not wholly a number, such
// as 10s or 1,000, gives nothing, though blanks around it are allowed.
TEST(ReadOpenValues, NumbersAndTheirRanges)
{
    const struct
    {
        const char *key, *value;
        std::optional<double> got; // the setting Open takes, none when it stays as it was
    } cases[] = {
        {"COUNT4SEC", "12.5", 12},
        {"COUNT4SEC", "13.5", 14},
        {"COUNT4SEC", "0", 0},
        {"COUNT4SEC", " 7 ", 7},
        {"COUNT4SEC", "-5", 0},
        {"COUNT4SEC", "70000", 65535},
        {"COUNT4SEC", "1e20", 65535},
        {"COUNT4SEC", "-1e999", 0},
        {"COUNT4SEC", "", {}},
        {"COUNT4SEC", "abc", {}},
        {"COUNT4SEC", "1,000", {}},
        {"COUNT4SEC", "&H10", {}},
        {"COUNT4SEC", "$5", {}},
        {"COUNT4SEC", "0x10", {}},
        {"INTERVAL", "10", 10},
        {"INTERVAL", "2.5e1", 25},
        {"INTERVAL", "1", 3},
        {"INTERVAL", "-40", 3},
        {"INTERVAL", "65536", 65535},
        {"INTERVAL", "99999999999", 65535},
        {"INTERVAL", "10s", {}},
        {"INTERVAL", "", {}},
        {"STATE", "2.5", 2},
        {"STATE", "3.5", 4},
        {"STATE", "7", 7},
        {"STATE", "-1", -1},
        {"STATE", "32767", 32767},
        {"STATE", "-32768", -32768},
        {"STATE", "32768", {}},
        {"STATE", "-32769", {}},
        {"STATE", "1e9", {}},
        {"STATE", "x", {}},
        {"LEFT", "7.5", 7.5},
        {"LEFT", "-15", -15},
        {"LEFT", "5080", 5080},
        {"LEFT", "1e38", double(1e38f)},
        {"LEFT", "1e39", {}},
        {"LEFT", "-1e39", {}},
        {"LEFT", "1e-50", 0},
        {"LEFT", "", {}},
        {"LEFT", "1.2.3", {}},
        {"TOP", "3560", 3560},
        {"TOP", "0.1", double(0.1f)},
        {"TOP", "1e999", {}},
    };
    for (const auto &c : cases) {
        const OpenValues v = readOpenValues(storeWith(c.key, c.value));
        const QString key = c.key;
        // A double holds the whole numbers of this table and every single exactly, so one optional
        // serves all five settings. It stays empty when the setting is, and an empty optional
        // equals only another empty one, never 0.
        std::optional<double> got;
        if (key == "COUNT4SEC" && v.leadTime)
            got = *v.leadTime;
        else if (key == "INTERVAL" && v.interval)
            got = *v.interval;
        else if (key == "STATE" && v.progressMode)
            got = *v.progressMode;
        else if (key == "LEFT" && v.progressLeft)
            got = *v.progressLeft;
        else if (key == "TOP" && v.progressTop)
            got = *v.progressTop;
        EXPECT_EQ(got, c.got) << c.key << "=" << c.value;
        // Only the key of the case gives a value.
        const int given = int(v.leadTime.has_value()) + int(v.interval.has_value()) +
                          int(v.progressMode.has_value()) + int(v.progressLeft.has_value()) +
                          int(v.progressTop.has_value());
        // A refused text expects a count of 0, so it may not turn up in any of the other settings
        // either.
        EXPECT_EQ(given, c.got ? 1 : 0) << c.key << "=" << c.value;
    }
}

// COUNT0 to COUNT4 fill the slots of the same number. Here COUNT0 and COUNT2 are missing and
// COUNT4 has no text, and all three come out as the same empty string. The numeric settings
// differ: without their keys they stay unset.
TEST(ReadOpenValues, SoundFilesComeAsTheyStandAndMissingKeysEmptyThem)
{
    const SectionStore store =
        storeOf({"[SOUND]\tCOUNT1=/s/bell.wav\tCOUNT3=C:\\snd\\x.WAV\tCOUNT4=", "[PROGRESS]"});
    const OpenValues v = readOpenValues(store);
    const std::array<QString, parameterSlotCount> expected = {"", "/s/bell.wav", "",
                                                              "C:\\snd\\x.WAV", ""};
    EXPECT_EQ(v.soundFile, expected);
    EXPECT_FALSE(v.leadTime || v.interval || v.progressMode || v.progressLeft || v.progressTop);
}

// Only slot 2 and the two texts are set. The tests below rely on the defaults for the rest: four
// empty sound files, and progress values that are written as 0.
SaveValues exampleValues()
{
    SaveValues v;
    v.soundFile[2] = "C:\\snd\\bell.wav";
    v.leadTimeText = "0";
    v.intervalText = "10";
    return v;
}

TEST(StoreSaveValues, FirstSaveWritesTheTwoSectionsInTheirOrder)
{
    SectionStore store;
    ASSERT_EQ(storeSaveValues(store, exampleValues()).refusal, StoreRefusal::None);
    // The keys of empty sound files are written too, so a later Open finds all five COUNT lines.
    // storeOf leaves the other elements empty, so the comparison also shows that Save used no
    // third one.
    EXPECT_EQ(store, storeOf({"[SOUND]\tCOUNT0=\tCOUNT1=\tCOUNT2=C:\\snd\\bell.wav\tCOUNT3=\t"
                              "COUNT4=\tCOUNT4SEC=0\tINTERVAL=10",
                              "[PROGRESS]\tSTATE=0\tLEFT=0\tTOP=0"}))
        << describe(store);

    // Written out, these are exactly the lines of a first Save, each ending in CR LF.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("set.zrk");
    ASSERT_EQ(WriteIniFile(path, store), IniStatus::Ok);
    // The raw bytes are compared instead of a store read back, since a mistake made alike in
    // writing and reading would cancel out. Each TAB of an element has become a line end, and an
    // empty line closes each section.
    EXPECT_EQ(test_files::readBytes(path),
              QByteArray("[SOUND]\r\nCOUNT0=\r\nCOUNT1=\r\nCOUNT2=C:\\snd\\bell.wav\r\n"
                         "COUNT3=\r\nCOUNT4=\r\nCOUNT4SEC=0\r\nINTERVAL=10\r\n\r\n"
                         "[PROGRESS]\r\nSTATE=0\r\nLEFT=0\r\nTOP=0\r\n\r\n"));
}

// The keys are there already, so each line is changed where it stands and none is added.
TEST(StoreSaveValues, ASecondSaveReplacesInPlace)
{
    SectionStore store;
    ASSERT_EQ(storeSaveValues(store, exampleValues()).refusal, StoreRefusal::None);
    const SectionStore first = store;
    SaveValues changed = exampleValues();
    changed.intervalText = "abc"; // the box's text as it stands, checked or not
    changed.progressMode = 3;
    changed.progressLeft = 5080.5f;
    ASSERT_EQ(storeSaveValues(store, changed).refusal, StoreRefusal::None);
    // The expected SOUND text is the first Save's own with one line changed, which shows that
    // every other line kept its text and its place.
    QString sound = first[0];
    sound.replace("INTERVAL=10", "INTERVAL=abc");
    EXPECT_EQ(store, storeOf({sound, "[PROGRESS]\tSTATE=3\tLEFT=5080.5\tTOP=0"}))
        << describe(store);
}

// Keys that exist are changed where they stand, and missing ones follow in the order of writing.
// COUNT3=old.mid is emptied because slot 3 is empty, while VOLUME stays. An empty line ends the
// reach of a section: in PROGRESS, STATE and TOP go in before it, and the TOP line behind it is
// left as it was although the key is the same.
TEST(StoreSaveValues, KeepsWhatTheProgramDoesNotOwn)
{
    SectionStore store = storeOf({"; a comment before any section", "[USER]\tname=x",
                                  "[SOUND]\tCOUNT3=old.mid\tVOLUME=5\tINTERVAL=20",
                                  "[PROGRESS]\tLEFT=1\t\tTOP=after the empty line"});
    ASSERT_EQ(storeSaveValues(store, exampleValues()).refusal, StoreRefusal::None);
    EXPECT_EQ(store, storeOf({"; a comment before any section", "[USER]\tname=x",
                              "[SOUND]\tCOUNT3=\tVOLUME=5\tINTERVAL=10\tCOUNT0=\tCOUNT1=\t"
                              "COUNT2=C:\\snd\\bell.wav\tCOUNT4=\tCOUNT4SEC=0",
                              "[PROGRESS]\tLEFT=0\tSTATE=0\tTOP=0\t\tTOP=after the empty line"}))
        << describe(store);
}

// A TAB parts the lines of an element, so a value of /s/a, TAB, b.wav would be read back as /s/a
// only. CR belongs to the line end of the file and is refused even without an LF. The outcome's
// slot tells which sound file was at fault and is -1 for the two texts.
TEST(StoreSaveValues, RefusesWhatCouldNotBeReadBackAndLeavesTheStoreAlone)
{
    const SectionStore before = storeOf({"[SOUND]\tCOUNT0=/s/a.wav", "[X]\tk=1"});
    const struct
    {
        const char *what;
        // Each function spoils one value of exampleValues. A lambda without captures converts to a
        // plain function pointer, so these must not capture anything.
        void (*change)(SaveValues &);
        StoreRefusal refusal;
        int slot;
    } cases[] = {
        {"TAB in a sound file", [](SaveValues &v) { v.soundFile[3] = "/s/a\tb.wav"; },
         StoreRefusal::SoundFileBreaksLine, 3},
        {"CR in a sound file", [](SaveValues &v) { v.soundFile[0] = "/s/a\rb.wav"; },
         StoreRefusal::SoundFileBreaksLine, 0},
        {"CR LF in a sound file", [](SaveValues &v) { v.soundFile[4] = "/s/a\r\nb.mid"; },
         StoreRefusal::SoundFileBreaksLine, 4},
        {"TAB in the lead time", [](SaveValues &v) { v.leadTimeText = "1\t2"; },
         StoreRefusal::LeadTimeBreaksLine, -1},
        {"CR in the interval", [](SaveValues &v) { v.intervalText = "10\r"; },
         StoreRefusal::IntervalBreaksLine, -1},
    };
    for (const auto &c : cases) {
        SectionStore store = before;
        SaveValues values = exampleValues();
        c.change(values);
        const StoreOutcome outcome = storeSaveValues(store, values);
        EXPECT_EQ(outcome.refusal, c.refusal) << c.what;
        EXPECT_EQ(outcome.slot, c.slot) << c.what;
        // All values have to be checked before the first is written. With the fault in slot 4,
        // writing as it went would already have emptied COUNT0, which holds /s/a.wav here.
        EXPECT_EQ(store, before) << c.what << ": " << describe(store);
    }
}

// Lines in the file end in CR LF, so an LF by itself is part of the value. Only the way through a
// real file can show this, as the store parts its lines by TAB.
TEST(StoreSaveValues, AnLfAloneStaysInItsLine)
{
    SectionStore store;
    SaveValues values = exampleValues();
    values.soundFile[1] = "/s/two\nlines.wav";
    ASSERT_EQ(storeSaveValues(store, values).refusal, StoreRefusal::None);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("lf.zrk");
    ASSERT_EQ(WriteIniFile(path, store), IniStatus::Ok);
    SectionStore read;
    ASSERT_EQ(ReadIniFile(path, read), IniStatus::Ok);
    EXPECT_EQ(readOpenValues(read).soundFile[1], values.soundFile[1]);
    EXPECT_EQ(read, store);
}

// A store has eight elements, and Save needs room for every section it lacks before it writes
// anything. With seven used, SOUND would still fit and PROGRESS would not, so the whole Save is
// refused and no SOUND section is left behind. A full store that holds both sections needs no room
// and is accepted.
TEST(StoreSaveValues, AFullStoreWithoutTheProgramsSectionsIsRefused)
{
    const struct
    {
        const char *what;
        SectionStore before;
        StoreRefusal refusal;
    } cases[] = {
        {"neither section", storeOf({"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]"}),
         StoreRefusal::StoreFull},
        {"no PROGRESS",
         storeOf({"[1]", "[2]", "[3]", "[SOUND]\tCOUNT0=", "[5]", "[6]", "[7]", "[8]"}),
         StoreRefusal::StoreFull},
        {"no SOUND",
         storeOf({"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[PROGRESS]\tSTATE=1"}),
         StoreRefusal::StoreFull},
        {"both there", storeOf({"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[SOUND]", "[PROGRESS]"}),
         StoreRefusal::None},
        {"seven used: one more fits, the other does not",
         storeOf({"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]"}), StoreRefusal::StoreFull},
    };
    for (const auto &c : cases) {
        SectionStore store = c.before;
        EXPECT_EQ(storeSaveValues(store, exampleValues()).refusal, c.refusal) << c.what;
        if (c.refusal == StoreRefusal::None) {
            EXPECT_EQ(GetIniString(store, "SOUND", "COUNT2"), "C:\\snd\\bell.wav") << c.what;
            // TOP comes last in the order of writing, so finding it shows that the Save ran to its
            // end.
            EXPECT_EQ(GetIniString(store, "PROGRESS", "TOP"), "0") << c.what;
        } else {
            EXPECT_EQ(store, c.before) << c.what << ": " << describe(store);
        }
    }
}

} // namespace
