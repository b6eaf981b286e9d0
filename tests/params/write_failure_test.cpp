#include "params/ini_file.h"
#include "params/section_store.h"
#include "store_text.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

// Every failed Save leaves the old file byte for byte as it was and no new file in its folder.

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
    EXPECT_EQ(WriteIniFile(target(), storeOf({"[A]\tk=1"})), IniStatus::PermissionDenied);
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

} // namespace
