// The signals the program sets up first of all: a Save past the file-size limit fails with the
// full-disk status instead of killing the program, and a quit signal during a start-up that waits
// for its display ends the program at once with the status a shell gives a signal, without a core.
#include "app/quit_signals.h"
#include "params/ini_file.h"
#include "params/section_store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A set of many lines, about 200 KB once written: far past the limit below.
SectionStore manyLines()
{
    SectionStore store;
    for (int s = 0; s < 8; ++s) {
        QStringList lines{QStringLiteral("[S%1]").arg(s)};
        for (int k = 0; k < 800; ++k)
            lines.append(QStringLiteral("KEY%1=%2").arg(k).arg(QString(20, u'v')));
        store[s] = lines.join(u'\t');
    }
    return store;
}

TEST(ProcessSignals, SaveOverTheFileSizeLimitReportsAFullDiskAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("set.zrk"));
    const QByteArray oldFile = "[OLD]\r\nkeep=this\r\n\r\n";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(oldFile), oldFile.size());
    }
    const SectionStore store = manyLines();

    // The limit holds for the child only; the child reports WriteIniFile's status as its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        installProcessSignals();
        const rlimit limit = {16 * 1024, 16 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(200);
        ::_exit(WriteIniFile(target, store) & 0xff);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status))
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), IniStatus::DiskFull);
    EXPECT_EQ(readBytes(target), oldFile);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("set.zrk")});
}

// A listening TCP socket on an X display's port that never answers: an X client that connects
// waits for the server's greeting for good.
class SilentXServer
{
public:
    ~SilentXServer()
    {
        if (peer_ >= 0)
            ::close(peer_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool listen()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        for (int n = 40 + int(::getpid() % 50); n < 400; n += 7) {
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                ::listen(fd_, 4) == 0) {
                display_ = QStringLiteral("127.0.0.1:%1").arg(n);
                return true;
            }
        }
        return false;
    }
    // Waits for the program's connection: from then on it is inside its wait for the display.
    bool awaitClient(int timeoutMs)
    {
        pollfd p = {fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }
    QString display() const { return display_; }

private:
    int fd_ = -1;
    int peer_ = -1;
    QString display_;
};

TEST(ProcessSignals, AQuitSignalEndsAStartUpThatWaitsForItsDisplay)
{
    const struct
    {
        const char *name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto &c : cases) {
        SilentXServer x;
        ASSERT_TRUE(x.listen()) << "no free X display port on the loopback";
        QProcess zenrik;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        zenrik.setProcessEnvironment(env);
        zenrik.start(QStringLiteral(ZENRIK_BIN), {});
        ASSERT_TRUE(zenrik.waitForStarted(5000)) << c.name;
        // Generous: a loaded machine can take seconds to load the program's libraries.
        const bool connected = x.awaitClient(30000);
        if (connected)
            ::kill(pid_t(zenrik.processId()), c.signal);
        const bool ended = zenrik.waitForFinished(connected ? 5000 : 0);
        if (!ended) {
            zenrik.kill();
            zenrik.waitForFinished(2000);
        }
        ASSERT_TRUE(connected) << c.name << ": the program never asked for its display";
        ASSERT_TRUE(ended) << c.name << ": still waiting for the display after the signal";
        EXPECT_EQ(zenrik.exitStatus(), QProcess::NormalExit) << c.name << ": killed by the signal";
        EXPECT_EQ(zenrik.exitCode(), 128 + c.signal) << c.name;
    }
}

} // namespace
