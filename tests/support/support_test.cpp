/*
 * Exercises the test helpers against the real process environment, files in temporary folders and
 * short-lived child programs. The environment test moves one variable through set, empty and unset
 * states and compares them through a single reader function. The file tests use a fresh folder
 * each, so they share nothing on disk. The child tests follow a program from its start through
 * waiting or killing to its wait status, and also check what a failed start leaves behind.
 */
#include "child_process.h"
#include "file_opens.h"
#include "scoped_environment.h"
#include "test_files.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/wait.h>

namespace {

constexpr const char *variable = "ZENRIK_SUPPORT_TEST_VARIABLE";

// qgetenv gives an empty array both for an unset variable and for an empty one, so the set check
// comes first: unset becomes nullopt, empty becomes "", and the two compare unequal.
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
            // The inner block ends this object's life before the check of `before` below; without
            // it the destructor would run too late for that check.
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
    // The length is explicit because the text holds a null byte, where the constructor would
    // otherwise stop: 18 characters, the null and the x make 20.
    ASSERT_TRUE(test_files::writeFile(path, QByteArray("long first content\0x", 20)));
    ASSERT_TRUE(test_files::writeFile(path, "short"));
    EXPECT_EQ(test_files::readBytes(path), "short") << "nothing of the longer file is left";
    ASSERT_TRUE(test_files::writeFile(path, {}));
    EXPECT_EQ(test_files::readBytes(path), QByteArray());

    // The marker text keeps a file that can't be read apart from an empty one, which gave an empty
    // array just above.
    EXPECT_EQ(test_files::readBytes(dir.filePath("none")), "<unreadable>");
    EXPECT_FALSE(test_files::writeFile(dir.filePath("no/folder/a.bin"), "x"));
}

// Two opens in a row are two, however close; a look at the file is none; the count goes on.
TEST(FileOpens, CountsEveryOpenAndNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bin");
    ASSERT_TRUE(test_files::writeFile(path, "x"));
    // Made after the first write, so that the open of that write is not in the count, which starts
    // at 0.
    FileOpens opens(path);
    ASSERT_TRUE(opens.valid());
    EXPECT_EQ(opens.opens(), 0);
    EXPECT_TRUE(QFileInfo(path).exists());
    EXPECT_EQ(opens.opens(), 0);
    EXPECT_EQ(test_files::readBytes(path), "x");
    EXPECT_EQ(test_files::readBytes(path), "x");
    EXPECT_EQ(opens.opens(), 2);
    // A write counts as one open too: the two reads gave 2, and asking for the count did not reset
    // it, so this makes 3.
    ASSERT_TRUE(test_files::writeFile(path, "y"));
    EXPECT_EQ(opens.opens(), 3);
    EXPECT_FALSE(FileOpens(dir.filePath("none")).valid());
}

// The fixtures read a server's or a tool's whole output, with its exit, and end what they started.
TEST(ChildProcess, GivesWhatAProgramPrintedAndHowItEnded)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("ZENRIK_CHILD_VALUE"), QStringLiteral("from the caller"));
    // The second script adds " and a home" only if HOME is set and not empty, so a leak from this
    // process's environment would show in the output.
    const struct
    {
        const char *what;
        const char *script;
        QByteArray output;
        int exitCode;
    } cases[] = {
        {.what = "standard output and error in one",
         .script = "echo out; echo err >&2; exit 3",
         .output = "out\nerr\n",
         .exitCode = 3},
        {.what = "the environment given, not the caller's",
         .script = "printf %s \"$ZENRIK_CHILD_VALUE${HOME:+ and a home}\"",
         .output = "from the caller",
         .exitCode = 0},
        // More than a pipe holds: a child that fills it must not stand still until it is read.
        {.what = "more than a pipe holds",
         .script = "head -c 300000 /dev/zero | tr '\\0' x",
         .output = QByteArray(300000, 'x'),
         .exitCode = 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess child;
        ASSERT_TRUE(child.start(QStringLiteral("sh"),
                                {QStringLiteral("-c"), QLatin1String(c.script)}, env));
        // The wait comes before the read, so the 300000 bytes must be taken from the pipe while
        // waiting, or the child would block and never finish.
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_FALSE(child.running());
        EXPECT_EQ(child.readAll(), c.output);
        // WEXITSTATUS means something only after a normal exit. The raw status is not the code
        // itself: on Linux, exit 3 is stored as 768.
        ASSERT_TRUE(WIFEXITED(child.status()));
        EXPECT_EQ(WEXITSTATUS(child.status()), c.exitCode);
    }
}

TEST(ChildProcess, AProgramThatRunsOnIsKilledAndReapedByItsOwnerOrItsEnd)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ChildProcess child;
    ASSERT_TRUE(child.start(QStringLiteral("sleep"), {QStringLiteral("60")}, env));
    // A wait that times out returns false and leaves the child running.
    EXPECT_FALSE(child.waitForFinished(100));
    EXPECT_TRUE(child.running());
    child.kill();
    // No wait follows kill() here, so kill() itself must have collected the child and its status.
    EXPECT_FALSE(child.running());
    ASSERT_TRUE(WIFSIGNALED(child.status()));
    EXPECT_EQ(WTERMSIG(child.status()), SIGKILL);

    pid_t left = 0;
    {
        ChildProcess scoped;
        ASSERT_TRUE(scoped.start(QStringLiteral("sleep"), {QStringLiteral("60")}, env));
        left = scoped.pid();
        // Stops the test on an id of 0, since kill(0, 0) addresses the caller's own process group
        // and would succeed.
        ASSERT_GT(left, 0);
    }
    // Gone and reaped: not even a zombie is left under that id.
    EXPECT_NE(::kill(left, 0), 0);
}

TEST(ChildProcess, AProgramThatIsNotThereDoesNotStart)
{
    ChildProcess child;
    EXPECT_FALSE(child.start(QStringLiteral("zenrik-no-such-program"), {},
                             QProcessEnvironment::systemEnvironment()));
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.pid(), 0);
}

} // namespace
