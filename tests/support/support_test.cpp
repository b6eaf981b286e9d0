#include "file_opens.h"
#include "scoped_environment.h"
#include "test_files.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr const char *variable = "ZENRIK_SUPPORT_TEST_VARIABLE";

std::optional<QByteArray> current()
{
    if (!qEnvironmentVariableIsSet(variable))
        return std::nullopt;
    return qgetenv(variable);
}

// Each case: the variable before, what the scope sets it to, and that both hold at their time.
TEST(ScopedEnvironment, SetsForItsScopeAndPutsBackWhatWasThere)
{
    const struct
    {
        const char *what;
        std::optional<QByteArray> before, during;
    } cases[] = {
        {.what = "a value over a value", .before = "old", .during = "new"},
        {.what = "a value where there was none", .before = std::nullopt, .during = "new"},
        {.what = "an empty value is kept apart from none", .before = "", .during = "new"},
        {.what = "removed for the scope", .before = "old", .during = std::nullopt},
        {.what = "an empty value over none", .before = std::nullopt, .during = ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            qputenv(variable, *c.before);
        else
            qunsetenv(variable);
        {
            const ScopedEnvironment scoped(variable, c.during);
            EXPECT_EQ(current(), c.during);
        }
        EXPECT_EQ(current(), c.before);
    }
    qunsetenv(variable);
}

TEST(TestFiles, WriteReplacesTheWholeFileAndReadGivesItBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("a.bin");
    ASSERT_TRUE(test_files::writeFile(path, QByteArray("long first content\0x", 20)));
    ASSERT_TRUE(test_files::writeFile(path, "short"));
    EXPECT_EQ(test_files::readBytes(path), "short") << "nothing of the longer file is left";
    ASSERT_TRUE(test_files::writeFile(path, {}));
    EXPECT_EQ(test_files::readBytes(path), QByteArray());

    EXPECT_EQ(test_files::readBytes(dir.filePath("none")), "<unreadable>");
    EXPECT_FALSE(test_files::writeFile(dir.filePath("no/folder/a.bin"), "x"));
}

// Two opens in a row are two, however close; a look at the file is none; the count goes on.
TEST(FileOpens, CountsEveryOpenAndNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bin");
    ASSERT_TRUE(test_files::writeFile(path, "x"));
    FileOpens opens(path);
    ASSERT_TRUE(opens.valid());
    EXPECT_EQ(opens.opens(), 0);
    EXPECT_TRUE(QFileInfo(path).exists());
    EXPECT_EQ(opens.opens(), 0);
    EXPECT_EQ(test_files::readBytes(path), "x");
    EXPECT_EQ(test_files::readBytes(path), "x");
    EXPECT_EQ(opens.opens(), 2);
    ASSERT_TRUE(test_files::writeFile(path, "y"));
    EXPECT_EQ(opens.opens(), 3);
    EXPECT_FALSE(FileOpens(dir.filePath("none")).valid());
}

} // namespace
