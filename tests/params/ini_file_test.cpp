/*
 * Checks the way of parameters between a file and a SectionStore. ReadIniFile splits the bytes
 * into lines and gathers each section in one of eight elements, its lines joined by TABs;
 * WriteIniFile turns the elements back into CR LF lines with an empty line after each section.
 * Tables fix the exact result of each direction, then fixed and random data go through both. Every
 * test works in a temporary directory of its own, and many reads start from a filled store so that
 * leftovers show.
 */
#include "params/ini_file.h"
#include "params/section_store.h"
#include "store_text.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using test_files::readBytes;

// ASSERT returns from this helper only: a failed write is recorded, but the calling test goes on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(test_files::writeFile(path, bytes)) << path.toStdString();
}

// A store with something in every element, so a test sees that a read emptied it.
SectionStore filledStore()
{
    SectionStore store;
    store.fill(QStringLiteral("[OLD]\tk=1"));
    return store;
}

// The directory is made anew for each test and removed with its files afterwards. If it could not
// be made, the failure in SetUp keeps the test body from running.
class IniFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

struct ReadCase
{
    const char *what;
    QByteArray bytes;
    qint16 status;
    // Expected whatever the status is: with a ninth section the read reports it, yet the first
    // eight stay in the store.
    SectionStore store;
};

// Gives sections [S1] with k=1 up to [Sn] with k=n in the written form, so sections(9) holds one
// more than a store can take.
QByteArray sections(int count)
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += "[S" + QByteArray::number(i) + "]\r\nk=" + QByteArray::number(i) + "\r\n\r\n";
    return bytes;
}

TEST_F(IniFileTest, ReadTable)
{
    // A CR ends a line and takes a LF right after it along; any other LF is text. In
    // "[A]\r\n\n\r\n" the first LF belongs to the line end and the second is a line of its own, so
    // the element is [A], TAB, LF. After the first line, only a "[" at the very start of a line
    // opens a new element.
    const ReadCase cases[] = {
        {"empty file", "", IniStatus::NoNonEmptyLine, {}},
        {"only empty lines", "\r\n\r\r\n\r", IniStatus::NoNonEmptyLine, {}},
        {"written form", "[A]\r\nk=1\r\n\r\n[B]\r\nx=\r\n\r\n", 0,
         storeOf({"[A]\tk=1", "[B]\tx="})},
        {"last line without a line end", "[A]\r\nk=1", 0, storeOf({"[A]\tk=1"})},
        {"CR alone and CR CR LF end a line", "[A]\rk=1\r\r\nj=2\r", 0, storeOf({"[A]\tk=1\tj=2"})},
        {"LF alone is part of the line", "[A]\nk=1\n", 0, storeOf({"[A]\nk=1\n"})},
        {"a line of a LF alone is not empty", "[A]\r\n\n\r\n", 0, storeOf({"[A]\t\n"})},
        {"empty lines are skipped everywhere", "\r\n[A]\r\n\r\n\r\nk=1\r\n\r\n[B]", 0,
         storeOf({"[A]\tk=1", "[B]"})},
        {"lines before the first header are an element", "x=1\r\ny\r\n[A]\r\nk=1\r\n", 0,
         storeOf({"x=1\ty", "[A]\tk=1"})},
        {"a blank before [ does not start a section", "[A]\r\n [B]\r\n", 0, storeOf({"[A]\t [B]"})},
        {"[ inside a line does not start a section", "[A]\r\nk=[B]\r\n", 0,
         storeOf({"[A]\tk=[B]"})},
        {"a TAB in a line stays", "[A]\r\nk=a\tb\r\n", 0, storeOf({"[A]\tk=a\tb"})},
        {"eight sections", sections(8), 0,
         storeOf({"[S1]\tk=1", "[S2]\tk=2", "[S3]\tk=3", "[S4]\tk=4", "[S5]\tk=5", "[S6]\tk=6",
                  "[S7]\tk=7", "[S8]\tk=8"})},
        {"nine sections keep the first eight", sections(9), IniStatus::NinthSection,
         storeOf({"[S1]\tk=1", "[S2]\tk=2", "[S3]\tk=3", "[S4]\tk=4", "[S5]\tk=5", "[S6]\tk=6",
                  "[S7]\tk=7", "[S8]\tk=8"})},
        {"lines before the first header count against the eight", "x\r\n" + sections(8),
         IniStatus::NinthSection,
         storeOf({"x", "[S1]\tk=1", "[S2]\tk=2", "[S3]\tk=3", "[S4]\tk=4", "[S5]\tk=5", "[S6]\tk=6",
                  "[S7]\tk=7"})},
        {"code page 932", "[S]\r\nF=C:\\snd\\\x83\x5c\x95\x5c.wav\r\n", 0,
         storeOf({QString::fromUtf8("[S]\tF=C:\\snd\\ソ表.wav")})},
    };
    for (const ReadCase &c : cases) {
        writeBytes(path("in.zrk"), c.bytes);
        SectionStore store = filledStore();
        EXPECT_EQ(ReadIniFile(path("in.zrk"), store), c.status) << c.what;
        EXPECT_EQ(store, c.store) << c.what << "\n got " << describe(store) << "\nwant "
                                  << describe(c.store);
    }
}

TEST_F(IniFileTest, ReadRefusesWhatIsNotARegularFileAndEmptiesTheStore)
{
    // Opening a FIFO for reading normally waits for a writer, so a read that did not refuse it
    // could hang here instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // The header line takes 5 bytes, "[A]" with CR LF. So big.zrk is one byte over
    // IniFileMaxBytes, and limit.zrk has exactly that size, the largest still read.
    writeBytes(path("big.zrk"), "[A]\r\n" + QByteArray(IniFileMaxBytes - 5 + 1, 'x'));
    writeBytes(path("limit.zrk"), "[A]\r\n" + QByteArray(IniFileMaxBytes - 5, 'x'));
    struct
    {
        QString path;
        qint16 status;
    } const cases[] = {
        {path("missing.zrk"), IniStatus::FileNotFound},
        {path("no/such/folder/x.zrk"), IniStatus::PathNotFound},
        {path("pipe"), IniStatus::PathFileAccessError},
        {path("folder"), IniStatus::PathFileAccessError},
        {"/dev/null", IniStatus::PathFileAccessError},
        {"", IniStatus::PathFileAccessError},
        {path("big.zrk"), IniStatus::FileTooLarge},
        {path("limit.zrk"), IniStatus::Ok},
    };
    for (const auto &c : cases) {
        SectionStore store = filledStore();
        EXPECT_EQ(ReadIniFile(c.path, store), c.status) << c.path.toStdString();
        // A refused read must leave an empty store, not the parameters from before. For limit.zrk
        // only the status matters here.
        if (c.status != IniStatus::Ok) {
            EXPECT_EQ(store, SectionStore{}) << c.path.toStdString();
        }
    }
}

TEST_F(IniFileTest, ReadWithoutRightIsPermissionDenied)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads any file whatever its permissions";
    writeBytes(path("locked.zrk"), "[A]\r\n");
    // Mode 0200: the file is found, but even its owner may not read it, which must be told apart
    // from a missing file.
    ASSERT_TRUE(QFile::setPermissions(path("locked.zrk"), QFileDevice::WriteOwner));
    SectionStore store = filledStore();
    EXPECT_EQ(ReadIniFile(path("locked.zrk"), store), IniStatus::PermissionDenied);
    EXPECT_EQ(store, SectionStore{});
}

struct WriteCase
{
    const char *what;
    SectionStore store;
    QByteArray bytes;
};

TEST_F(IniFileTest, WriteTable)
{
    // Each TAB of an element becomes a line end, and a closing line end and an empty line follow
    // the element. Skipping empty elements means positions are not kept: [H] in element 7 would be
    // read back into element 2. ソ is 83 5C in the code page, so its second byte has the code of a
    // backslash but belongs to the character.
    const WriteCase cases[] = {
        {"empty store gives an empty file", {}, ""},
        {"two sections", storeOf({"[A]\tk=1", "[B]\tx="}), "[A]\r\nk=1\r\n\r\n[B]\r\nx=\r\n\r\n"},
        {"empty elements are skipped, all eight are looked at",
         SectionStore{"[A]\tk=1", "", "[C]", "", "", "", "", "[H]\th=8"},
         "[A]\r\nk=1\r\n\r\n[C]\r\n\r\n[H]\r\nh=8\r\n\r\n"},
        {"a value with a TAB is two lines", storeOf({"[A]\tk=x\ty"}), "[A]\r\nk=x\r\ny\r\n\r\n"},
        {"a LF in a line is written as it is", storeOf({"[A]\tk=a\nb"}), "[A]\r\nk=a\nb\r\n\r\n"},
        {"lines before the first header", storeOf({"x=1", "[A]"}), "x=1\r\n\r\n[A]\r\n\r\n"},
        {"code page 932", storeOf({QString::fromUtf8("[ﾌｧｲﾙ]\tF=C:\\snd\\ソ.wav~")}),
         "[\xcc\xa7\xb2\xd9]\r\nF=C:\\snd\\\x83\x5c.wav~\r\n\r\n"},
    };
    for (const WriteCase &c : cases) {
        ASSERT_EQ(WriteIniFile(path("out.zrk"), c.store), 0) << c.what;
        EXPECT_EQ(readBytes(path("out.zrk")), c.bytes) << c.what;
    }
}

// The file that the first Save after start-up writes, built by its SetIniString calls: the Wave
// file C:\snd\bell.wav on slot 2, every other slot Beep, lead time 0, interval 10, progress mode 0,
// the progress window never shown.
TEST_F(IniFileTest, FirstSaveWritesTheTwoSectionsByteForByte)
{
    // Sections and keys are written in the order in which they were first set, so the bytes
    // expected below also depend on the order of these calls.
    SectionStore store;
    // An empty value still makes a line: slot 0 comes out as "COUNT0=".
    for (int slot = 0; slot < 5; ++slot)
        SetIniString(store, "SOUND", QStringLiteral("COUNT%1").arg(slot),
                     slot == 2 ? QStringLiteral("C:\\snd\\bell.wav") : QString());
    SetIniString(store, "SOUND", "COUNT4SEC", "0");
    SetIniString(store, "SOUND", "INTERVAL", "10");
    SetIniString(store, "PROGRESS", "STATE", "0");
    SetIniString(store, "PROGRESS", "LEFT", "0");
    SetIniString(store, "PROGRESS", "TOP", "0");
    ASSERT_EQ(WriteIniFile(path("set1.zrk"), store), 0);
    EXPECT_EQ(readBytes(path("set1.zrk")), "[SOUND]\r\n"
                                           "COUNT0=\r\n"
                                           "COUNT1=\r\n"
                                           "COUNT2=C:\\snd\\bell.wav\r\n"
                                           "COUNT3=\r\n"
                                           "COUNT4=\r\n"
                                           "COUNT4SEC=0\r\n"
                                           "INTERVAL=10\r\n"
                                           "\r\n"
                                           "[PROGRESS]\r\n"
                                           "STATE=0\r\n"
                                           "LEFT=0\r\n"
                                           "TOP=0\r\n"
                                           "\r\n");

    // A second Save finds both sections and replaces the values in place.
    SetIniString(store, "SOUND", "INTERVAL", "25");
    ASSERT_EQ(WriteIniFile(path("set1.zrk"), store), 0);
    SectionStore back;
    ASSERT_EQ(ReadIniFile(path("set1.zrk"), back), 0);
    EXPECT_EQ(back, store);
    // Part 0 is the header, parts 1 to 5 are COUNT0 to COUNT4 and part 6 is COUNT4SEC, so INTERVAL
    // is part 7. Had the second Save added a line instead of replacing it, INTERVAL=10 would still
    // be here.
    EXPECT_EQ(back[0].split(u'\t')[7], "INTERVAL=25");
}

// The texts of the file dialog's filter and a Windows path, through a file and back.
TEST_F(IniFileTest, CodePage932RoundTrip)
{
    // The bytes are given as literals, so the encoding is checked against known codes and not just
    // against its own decoding. Half-width kana take one byte each (ﾊ is CA), full-width
    // characters two (す is 82 B7).
    struct
    {
        const char *utf8;
        QByteArray cp932;
    } const texts[] = {
        {"Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ", "Zenrik\xca\xdf\xd7\xd2\xb0\xc0\xcc\xa7\xb2\xd9"},
        {"すべてのﾌｧｲﾙ", "\x82\xb7\x82\xd7\x82\xc4\x82\xcc\xcc\xa7\xb2\xd9"},
        {"C:\\snd\\bell.wav", "C:\\snd\\bell.wav"},
    };
    for (const auto &t : texts) {
        const QString value = QString::fromUtf8(t.utf8);
        SectionStore store;
        SetIniString(store, "S", "K", value);
        ASSERT_EQ(WriteIniFile(path("cp.zrk"), store), 0) << t.utf8;
        EXPECT_EQ(readBytes(path("cp.zrk")), "[S]\r\nK=" + t.cp932 + "\r\n\r\n") << t.utf8;
        SectionStore back;
        ASSERT_EQ(ReadIniFile(path("cp.zrk"), back), 0) << t.utf8;
        EXPECT_EQ(GetIniString(back, "S", "K"), value) << t.utf8;
    }
}

// Text that code page 932 cannot hold fails the Save and leaves the old file as it was.
TEST_F(IniFileTest, TextOutsideTheCodePageWritesNothing)
{
    const QByteArray old = "[OLD]\r\nk=1\r\n\r\n";
    const char *texts[] = {"😀", "💀" /* U+1F480: its low surrogate is DC80 */, "¥", "é", "한"};
    for (const char *text : texts) {
        writeBytes(path("keep.zrk"), old);
        // Section [A] could be encoded by itself, so the test also shows that nothing of it
        // reaches the file when a later section fails.
        SectionStore store = storeOf({"[A]\tk=1", "[B]\tv=" + QString::fromUtf8(text)});
        EXPECT_EQ(WriteIniFile(path("keep.zrk"), store), IniStatus::TextNotInCodePage) << text;
        EXPECT_EQ(WriteIniFile(path("new.zrk"), store), IniStatus::TextNotInCodePage) << text;
        EXPECT_EQ(readBytes(path("keep.zrk")), old) << text;
        // Hidden and system entries are listed too, so a temporary file left by the failed write
        // would show here, as would new.zrk.
        EXPECT_EQ(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{"keep.zrk"})
            << text;
    }
}

// Bytes that are not code page 932 survive an Open and a Save, among valid text.
TEST_F(IniFileTest, BytesOutsideTheCodePageSurviveReadAndWrite)
{
    // Some lead bytes stand right before a CR: taking the CR as their trail byte would swallow the
    // line end and join two lines. The codes ED 40 and 87 90 name characters that the code page
    // also holds under other codes, and they must come back as they were, not as those others.
    const QByteArray file = "[A]\r\n"
                            "lead-at-end=\x81\r\n"
                            "lead-before-ascii=\x81 x\x9f\r\n"
                            "unassigned=\x85\x40\xeb\x9f\r\n"
                            "nec-duplicate=\xed\x40\x87\x90\r\n"
                            "single=\x80\xa0\xfd\xfe\xff\r\n"
                            "controls=\x1a\x1c\x7f\r\n"
                            "\r\n";
    writeBytes(path("raw.zrk"), file);
    SectionStore store;
    ASSERT_EQ(ReadIniFile(path("raw.zrk"), store), 0);
    // Each of these control codes must decode to the character of the same value, so that none
    // trades places with another.
    EXPECT_EQ(GetIniString(store, "A", "controls"), QString::fromLatin1("\x1a\x1c\x7f"));
    SetIniString(store, "A", "added", QString::fromUtf8("表"));
    ASSERT_EQ(WriteIniFile(path("raw.zrk"), store), 0);
    QByteArray expected = file;
    // A new key goes to the end of its section, so its line belongs before the last two bytes, the
    // CR LF of the empty line that closes the section.
    expected.insert(expected.size() - 2, "added=\x95\x5c\r\n");
    EXPECT_EQ(readBytes(path("raw.zrk")), expected);
}

// A random store that meets the condition for a round trip: used elements from 0 on, every
// element but element 0 beginning with a header, no other line beginning with "[", no empty
// line, no TAB or CR in a line.
SectionStore randomRoundTripStore(QRandomGenerator &random)
{
    // Holds characters that are easy to get wrong as bytes: 表, ソ and 能 end in 5C, the code of a
    // backslash, ー ends in 5B, the code of "[", and ≒ has two codes in the code page. LF is
    // allowed, since it does not end a line.
    static const QString alphabet = QString::fromUtf8("aZ09=[] .\\/:~\nｱﾊﾟ表ソ能①≒ー");
    // bounded(12) gives 0 to 11, so a text has minLength to minLength + 11 characters.
    auto randomText = [&](int minLength) {
        const int length = minLength + int(random.bounded(12));
        QString text;
        for (int i = 0; i < length; ++i)
            text += alphabet[random.bounded(int(alphabet.size()))];
        return text;
    };
    // At least one character, because a read skips empty lines. A "[" in front would open a
    // section of its own, so it is replaced.
    auto randomLine = [&] {
        QString line = randomText(1);
        if (line.front() == u'[')
            line.front() = u'k';
        return line;
    };
    SectionStore store;
    const int used = 1 + int(random.bounded(8));
    // In about a third of the stores element 0 has lines but no header, the only element where
    // that can be read back.
    const bool headerless = random.bounded(3) == 0;
    for (int i = 0; i < used; ++i) {
        QStringList lines;
        if (i > 0 || !headerless)
            lines << u'[' + randomText(0) + u']';
        // Without a header, element 0 needs at least one line: left empty, it would be skipped by
        // the write, and every section after it would come back one element earlier.
        const int keys = (i == 0 && headerless ? 1 : 0) + int(random.bounded(5));
        for (int k = 0; k < keys; ++k)
            lines << randomLine();
        store[i] = lines.join(u'\t');
    }
    return store;
}

TEST_F(IniFileTest, RoundTripOfStoresThatMeetTheCondition)
{
    // "[B" without a closing bracket is a header as well: the "[" that begins the line decides,
    // and the "]" in the line after it changes nothing.
    const SectionStore table[] = {
        storeOf({"[A]\tk=1", "[B]\tx="}),
        storeOf({"x=1\ty", "[A]"}),
        storeOf({"[]"}),
        storeOf({"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]\tk=8"}),
        storeOf({"[A]\t\n", "[B\tx=]"}),
        storeOf({QString::fromUtf8("[ｻｳﾝﾄﾞ]\tCOUNT0=C:\\音\\ベル.wav\t k = v ")}),
    };
    for (const SectionStore &store : table) {
        ASSERT_EQ(WriteIniFile(path("rt.zrk"), store), 0) << describe(store);
        SectionStore back = filledStore();
        EXPECT_EQ(ReadIniFile(path("rt.zrk"), back), 0) << describe(store);
        EXPECT_EQ(back, store) << describe(back);
    }

    const quint32 seed = 20240601;
    // The fixed seed gives the same 300 stores on each run, so the round named in a failure can be
    // repeated.
    QRandomGenerator random(seed);
    for (int round = 0; round < 300; ++round) {
        const SectionStore store = randomRoundTripStore(random);
        ASSERT_EQ(WriteIniFile(path("rt.zrk"), store), 0) << describe(store);
        SectionStore back = filledStore();
        ASSERT_EQ(ReadIniFile(path("rt.zrk"), back), 0) << describe(store);
        ASSERT_EQ(back, store) << "seed " << seed << " round " << round << "\n got "
                               << describe(back) << "\nwant " << describe(store);
    }
}

// Files in the written form made of random bytes, valid code page 932 or not, come back from a
// read and a write byte for byte.
TEST_F(IniFileTest, RandomBytesInWrittenFormComeBackByteForByte)
{
    const quint32 seed = 932;
    QRandomGenerator random(seed);
    // The length, 1 to 20 bytes, includes the "[" of a header, so a header may be "[" alone and no
    // line is ever empty. Bytes that are turned down are drawn again, so the length is still
    // reached.
    auto randomLine = [&](bool header) {
        QByteArray line = header ? "[" : "";
        const int length = 1 + int(random.bounded(20));
        while (line.size() < length) {
            const char b = char(random.bounded(256));
            // A CR would end the line early, a TAB would be written back as a line end, and a "["
            // in front of a plain line would open another section, possibly a ninth.
            if (b == '\t' || b == '\r' || (line.isEmpty() && b == '['))
                continue;
            line += b;
        }
        return line;
    };
    for (int round = 0; round < 300; ++round) {
        QByteArray file;
        // At most eight sections, because a ninth would make the read return NinthSection.
        const int sectionCount = 1 + int(random.bounded(8));
        for (int s = 0; s < sectionCount; ++s) {
            file += randomLine(true) + "\r\n";
            // The number of lines, 0 to 3, is drawn once, when the loop starts.
            for (int k = int(random.bounded(4)); k > 0; --k)
                file += randomLine(false) + "\r\n";
            file += "\r\n";
        }
        writeBytes(path("bytes.zrk"), file);
        SectionStore store;
        ASSERT_EQ(ReadIniFile(path("bytes.zrk"), store), 0) << file.toHex(' ').toStdString();
        ASSERT_EQ(WriteIniFile(path("bytes.zrk"), store), 0) << file.toHex(' ').toStdString();
        // The read and the write use the same path, so the comparison is with the bytes kept in
        // memory.
        ASSERT_EQ(readBytes(path("bytes.zrk")), file) << "seed " << seed << " round " << round;
    }
}

TEST_F(IniFileTest, WriteKeepsTheModeOfTheFileItReplaces)
{
    writeBytes(path("mode.zrk"), "old");
    // chmod sets the mode exactly, whatever the umask is. A write that puts a new file in place of
    // the old one has to carry this mode over.
    ASSERT_EQ(::chmod(QFile::encodeName(path("mode.zrk")).constData(), 0640), 0);
    ASSERT_EQ(WriteIniFile(path("mode.zrk"), storeOf({"[A]"})), 0);
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(path("mode.zrk")).constData(), &info), 0);
    // st_mode also holds the file type; the mask leaves the permission, set-ID and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(readBytes(path("mode.zrk")), "[A]\r\n\r\n");
}

TEST_F(IniFileTest, WriteOverASymbolicLinkReplacesTheFileItNames)
{
    writeBytes(path("real.zrk"), "old");
    ASSERT_TRUE(QFile::link(path("real.zrk"), path("link.zrk")));
    ASSERT_EQ(WriteIniFile(path("link.zrk"), storeOf({"[A]"})), 0);
    // Renaming a new file onto the path of the link would replace the link itself and leave "old"
    // in real.zrk, so both the link and the file behind it are checked.
    EXPECT_TRUE(QFileInfo(path("link.zrk")).isSymLink());
    EXPECT_EQ(readBytes(path("real.zrk")), "[A]\r\n\r\n");
}

} // namespace
