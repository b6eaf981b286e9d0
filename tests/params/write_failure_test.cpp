#include "params/ini_file.h"
#include "params/section_store.h"
#include "store_text.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Every failed Save leaves the old file byte for byte as it was and no new file in its folder;
// a read-only file and a read-only file system are refused with their own statuses, and a
// symbolic link is saved through, also when the file it names does not exist yet.

namespace {

const QByteArray oldFile = "[OLD]\r\nkeep=this\r\n\r\n";

using test_files::readBytes;

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A store larger than the room left on the small file system below.
SectionStore bigStore()
{
    SectionStore store;
    SetIniString(store, "SOUND", "COUNT0", QString(64 * 1024, u'x'));
    return store;
}

class WriteFailureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath("fs");
        ASSERT_TRUE(QDir().mkdir(folder));
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }

    // A tmpfs of `kib` KiB on `folder`, or a skip with the reason when it cannot be mounted.
    bool mountTmpfs(int kib)
    {
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0777";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                    options.constData()) != 0) {
            mountError = std::strerror(errno);
            return false;
        }
        mounted = true;
        return true;
    }

    void writeOldFile() { ASSERT_TRUE(test_files::writeFile(target(), oldFile)); }

    QString target() const { return folder + "/set.zrk"; }

    QTemporaryDir dir;
    QString folder;
    bool mounted = false;
    std::string mountError;
};

TEST_F(WriteFailureTest, MissingFolder)
{
    const QString path = folder + "/no/such/folder/set.zrk";
    EXPECT_EQ(WriteIniFile(path, storeOf({"[A]\tk=1"})), IniStatus::PathNotFound);
    EXPECT_EQ(entries(folder), QStringList{});
}

TEST_F(WriteFailureTest, FullFileSystem)
{
    if (!mountTmpfs(32))
        GTEST_SKIP() << "cannot mount a tmpfs here (" << mountError
                     << "); the full-disk test needs root or CAP_SYS_ADMIN";
    writeOldFile();
    // Fill what is left, so that even a small new file finds no room.
    {
        QFile filler(folder + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
    }
    const QStringList before = entries(folder);
    const SectionStore stores[] = {bigStore(), storeOf({"[A]\tk=1"})};
    for (const SectionStore &store : stores) {
        EXPECT_EQ(WriteIniFile(target(), store), IniStatus::DiskFull);
        EXPECT_EQ(readBytes(target()), oldFile);
        EXPECT_EQ(entries(folder), before);
    }
}

TEST_F(WriteFailureTest, FileSystemTooSmallForTheFile)
{
    if (!mountTmpfs(16))
        GTEST_SKIP() << "cannot mount a tmpfs here (" << mountError
                     << "); the full-disk test needs root or CAP_SYS_ADMIN";
    writeOldFile();
    EXPECT_EQ(WriteIniFile(target(), bigStore()), IniStatus::DiskFull);
    EXPECT_EQ(readBytes(target()), oldFile);
    EXPECT_EQ(entries(folder), QStringList{"set.zrk"});
}

TEST_F(WriteFailureTest, ReadOnlyFileSystem)
{
    if (!mountTmpfs(64))
        GTEST_SKIP() << "cannot mount a tmpfs here (" << mountError
                     << "); the read-only test needs root or CAP_SYS_ADMIN";
    writeOldFile();
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs",
                      MS_REMOUNT | MS_RDONLY, "size=64k"),
              0)
        << std::strerror(errno);
    EXPECT_EQ(WriteIniFile(target(), storeOf({"[A]\tk=1"})), IniStatus::ReadOnlyFileSystem);
    EXPECT_EQ(readBytes(target()), oldFile);
    EXPECT_EQ(entries(folder), QStringList{"set.zrk"});
}

TEST_F(WriteFailureTest, ReadOnlyFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which writes into any folder whatever its permissions";
    writeOldFile();
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_EQ(WriteIniFile(target(), storeOf({"[A]\tk=1"})), IniStatus::PermissionDenied);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readBytes(target()), oldFile);
    EXPECT_EQ(entries(folder), QStringList{"set.zrk"});
}

TEST_F(WriteFailureTest, TargetIsAFolder)
{
    ASSERT_TRUE(QDir().mkdir(target()));
    EXPECT_EQ(WriteIniFile(target(), storeOf({"[A]\tk=1"})), IniStatus::PathFileAccessError);
    EXPECT_EQ(entries(folder), QStringList{"set.zrk"});
    EXPECT_EQ(entries(target()), QStringList{});
}

// A folder on a file system with unnamed files (O_TMPFILE): the temporary folder, or else the
// shared-memory one; empty when neither has them.
std::unique_ptr<QTemporaryDir> folderWithUnnamedFiles()
{
    for (const QString &base : {QDir::tempPath(), QStringLiteral("/dev/shm")}) {
        auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/zenrik-kill-XXXXXX"));
        if (!dir->isValid())
            continue;
        const int fd = ::open(QFile::encodeName(dir->path()).constData(),
                              O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return dir;
        }
    }
    return nullptr;
}

// A set of about 400 KB whose every line names `tag`, so the two sets below differ everywhere.
SectionStore largeSet(char tag)
{
    SectionStore store;
    for (int s = 0; s < 8; ++s) {
        QStringList lines{QStringLiteral("[S%1]").arg(s)};
        for (int k = 0; k < 1000; ++k)
            lines.append(QStringLiteral("K%1=%2").arg(k).arg(QString(40, QChar::fromLatin1(tag))));
        store[s] = lines.join(u'\t');
    }
    return store;
}

QByteArray writtenForm(const SectionStore &store, const QString &folder)
{
    const QString path = folder + "/written.zrk";
    if (WriteIniFile(path, store) != 0)
        return {};
    const QByteArray bytes = readBytes(path);
    QFile::remove(path);
    return bytes;
}

QStringList temporaries(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".zrk-*.tmp")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

// A program killed while it saves (SIGKILL: nothing of it runs any more) leaves the old file or
// the new one, whole, and no temporary file: the new file has no name while it is written. It
// has one only between its link and its rename, a moment of a few system calls; a kill that
// falls there leaves that name, with the whole new file in it. To tell that moment apart, each
// child is stopped first and the folder looked at while it stands still; only a name seen then
// may stay.
TEST(KillDuringSave, LeavesTheOldOrTheNewFileWholeAndNoTemporary)
{
    const std::unique_ptr<QTemporaryDir> dir = folderWithUnnamedFiles();
    if (!dir)
        GTEST_SKIP() << "no file system with unnamed files (O_TMPFILE) here; Save then writes a "
                        "named temporary file, which a kill can leave behind";
    const QString folder = dir->path();
    const QString target = folder + "/set.zrk";
    const SectionStore sets[] = {largeSet('a'), largeSet('b')};
    const QByteArray forms[] = {writtenForm(sets[0], folder), writtenForm(sets[1], folder)};
    ASSERT_FALSE(forms[0].isEmpty());
    ASSERT_FALSE(forms[1].isEmpty());
    ASSERT_EQ(WriteIniFile(target, sets[0]), 0);

    int caughtWhileNamed = 0;
    constexpr int kills = 120;
    for (int k = 0; k < kills; ++k) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 1;; ++i)
                WriteIniFile(target, sets[i % 2]);
        }
        // Spread over the first 12 ms, a few saves of this set on this machine.
        ::usleep(useconds_t((k * 1009) % 12000));
        ASSERT_EQ(::kill(child, SIGSTOP), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        const QStringList named = temporaries(folder);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const QByteArray saved = readBytes(target);
        EXPECT_TRUE(saved == forms[0] || saved == forms[1])
            << "kill " << k << ": the saved file is " << saved.size() << " bytes of neither set";
        for (const QString &name : temporaries(folder)) {
            const QByteArray left = readBytes(folder + u'/' + name);
            EXPECT_TRUE(named.contains(name) && (left == forms[0] || left == forms[1]))
                << "kill " << k << " left " << name.toStdString() << ", " << left.size()
                << " bytes, " << (named.contains(name) ? "named" : "not named")
                << " when the program stood still";
            ++caughtWhileNamed;
            QFile::remove(folder + u'/' + name);
        }
    }
    // The moment with a name is a small part of a save: here 0 or 1 of the 120 kills fall in it,
    // against 27 to 45 when the file had a name all the while it was written. An eighth leaves
    // a loaded machine a wide margin and still tells the two apart.
    EXPECT_LT(caughtWhileNamed, kills / 8);
}

// Writes a line into a file of /proc; for the user namespace's maps.
bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

// Makes `folder` read-only for this process alone, as `unshare -rm` and a read-only bind mount
// do: a mount namespace of its own (in a user namespace of its own when not root). Only for a
// child process; gives the reason when it cannot.
std::string bindReadOnly(const QByteArray &folder)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("unshare: ") + std::strerror(errno);
        if (!writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return "cannot map the user into its namespace";
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return std::string("unshare: ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
            0)
        return std::string("mount: ") + std::strerror(errno);
    return {};
}

// Runs WriteIniFile in a child process, after `prepare` (which gives a reason to skip, or
// nothing), and hands back its status, or the reason why the child could not write.
struct ChildWrite
{
    qint16 status = -1;
    std::string skip;
};

ChildWrite writeInChild(const QString &path, const SectionStore &store,
                        const std::function<std::string()> &prepare)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {-1, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const std::string why = prepare();
        const qint16 status = why.empty() ? WriteIniFile(path, store) : qint16(-1);
        const QByteArray message = QByteArray::number(status) + ' ' + QByteArray(why.c_str());
        [[maybe_unused]] const ssize_t n =
            ::write(fds[1], message.constData(), size_t(message.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray message;
    char chunk[512];
    ssize_t got;
    while ((got = ::read(fds[0], chunk, sizeof chunk)) > 0)
        message.append(chunk, got);
    ::close(fds[0]);
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    ChildWrite result;
    const qsizetype space = message.indexOf(' ');
    result.status = qint16(message.left(space).toInt());
    result.skip = message.mid(space + 1).toStdString();
    return result;
}

struct ReadOnlyCase
{
    const char *name;
    // Builds the case in `folder` and gives the path that Save is asked to write.
    std::function<QString(const QString &folder)> prepare;
    bool readOnlyMount;
    qint16 status;
    // What the folder holds afterwards: each name with its bytes, a link as "-> target".
    QList<QPair<QString, QByteArray>> after;
};

void PrintTo(const ReadOnlyCase &c, std::ostream *os)
{
    *os << c.name;
}

const QByteArray newFile = "[A]\r\nk=1\r\n\r\n";

QString makeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    file.close();
    file.setPermissions(permissions);
    return path;
}

const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
const QFile::Permissions readWrite = readOnly | QFile::WriteOwner;

class ReadOnlyAndLinks : public ::testing::TestWithParam<ReadOnlyCase>
{
};

TEST_P(ReadOnlyAndLinks, RefusesReadOnlyTargetsAndSavesThroughLinks)
{
    const ReadOnlyCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("fs");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = c.prepare(folder);

    const QByteArray nativeFolder = QFile::encodeName(folder);
    const ChildWrite got = writeInChild(path, storeOf({"[A]\tk=1"}), [&]() -> std::string {
        return c.readOnlyMount ? bindReadOnly(nativeFolder) : std::string();
    });
    if (!got.skip.empty())
        GTEST_SKIP() << "cannot make a read-only bind mount here (" << got.skip
                     << "); it needs user namespaces or root";
    EXPECT_EQ(got.status, c.status);

    // The folder's tree: a folder's name ends in "/" and its entries follow it.
    QList<QPair<QString, QByteArray>> found;
    const std::function<void(const QString &)> list = [&](const QString &prefix) {
        for (const QString &name : entries(folder + u'/' + prefix)) {
            const QFileInfo info(folder + u'/' + prefix + name);
            if (info.isSymLink()) {
                found.append(
                    {prefix + name,
                     "-> " + QFile::encodeName(info.symLinkTarget()).mid(nativeFolder.size() + 1)});
            } else if (info.isDir()) {
                found.append({prefix + name + u'/', {}});
                list(prefix + name + u'/');
            } else {
                found.append({prefix + name, readBytes(info.filePath())});
            }
        }
    };
    list(QString());
    EXPECT_EQ(found, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ReadOnlyAndLinks,
    ::testing::Values(
        // Also as root, who may write any file: the mode says the file is not to be replaced.
        ReadOnlyCase{"ReadOnlyFile",
                     [](const QString &f) { return makeFile(f + "/set.zrk", oldFile, readOnly); },
                     false,
                     IniStatus::ReadOnlyFile,
                     {{"set.zrk", oldFile}}},
        ReadOnlyCase{"ReadOnlyFileThroughALink",
                     [](const QString &f) {
                         makeFile(f + "/real.zrk", oldFile, readOnly);
                         QFile::link(f + "/real.zrk", f + "/set.zrk");
                         return f + "/set.zrk";
                     },
                     false,
                     IniStatus::ReadOnlyFile,
                     {{"real.zrk", oldFile}, {"set.zrk", "-> real.zrk"}}},
        ReadOnlyCase{"WritableFileIsReplaced",
                     [](const QString &f) { return makeFile(f + "/set.zrk", oldFile, readWrite); },
                     false,
                     IniStatus::Ok,
                     {{"set.zrk", newFile}}},
        ReadOnlyCase{"ReadOnlyFileSystem",
                     [](const QString &f) { return makeFile(f + "/set.zrk", oldFile, readWrite); },
                     true,
                     IniStatus::ReadOnlyFileSystem,
                     {{"set.zrk", oldFile}}},
        ReadOnlyCase{"NewFileOnAReadOnlyFileSystem",
                     [](const QString &f) { return f + "/set.zrk"; },
                     true,
                     IniStatus::ReadOnlyFileSystem,
                     {}},
        // The link stays a link and the file it names is made.
        ReadOnlyCase{"DanglingLink",
                     [](const QString &f) {
                         QFile::link(f + "/real.zrk", f + "/set.zrk");
                         return f + "/set.zrk";
                     },
                     false,
                     IniStatus::Ok,
                     {{"real.zrk", newFile}, {"set.zrk", "-> real.zrk"}}},
        ReadOnlyCase{"DanglingRelativeLinkIntoAFolder",
                     [](const QString &f) {
                         QDir(f).mkdir("sets");
                         ::symlink("sets/real.zrk", QFile::encodeName(f + "/set.zrk").constData());
                         return f + "/set.zrk";
                     },
                     false,
                     IniStatus::Ok,
                     {{"set.zrk", "-> sets/real.zrk"}, {"sets/", {}}, {"sets/real.zrk", newFile}}},
        ReadOnlyCase{"ChainOfLinksToNothing",
                     [](const QString &f) {
                         QFile::link(f + "/real.zrk", f + "/b.zrk");
                         QFile::link(f + "/b.zrk", f + "/set.zrk");
                         return f + "/set.zrk";
                     },
                     false,
                     IniStatus::Ok,
                     {{"b.zrk", "-> real.zrk"}, {"real.zrk", newFile}, {"set.zrk", "-> b.zrk"}}},
        ReadOnlyCase{"DanglingLinkIntoAMissingFolder",
                     [](const QString &f) {
                         QFile::link(f + "/none/real.zrk", f + "/set.zrk");
                         return f + "/set.zrk";
                     },
                     false,
                     IniStatus::PathNotFound,
                     {{"set.zrk", "-> none/real.zrk"}}},
        ReadOnlyCase{"LoopOfLinks",
                     [](const QString &f) {
                         QFile::link(f + "/b.zrk", f + "/set.zrk");
                         QFile::link(f + "/set.zrk", f + "/b.zrk");
                         return f + "/set.zrk";
                     },
                     false,
                     IniStatus::PathFileAccessError,
                     {{"b.zrk", "-> set.zrk"}, {"set.zrk", "-> b.zrk"}}}),
    [](const ::testing::TestParamInfo<ReadOnlyCase> &c) { return std::string(c.param.name); });

} // namespace
