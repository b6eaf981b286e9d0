#pragma once

// A child process for the test fixtures that start servers and tools: started with posix_spawn,
// its standard output and error in one pipe that the caller reads without blocking.
//
// Not QProcess: Qt starts a child with clone(CLONE_VM | CLONE_VFORK) through the C library's
// clone(), which ThreadSanitizer intercepts; the child then runs the sanitizer's bookkeeping on
// the calling thread's own state (the two share memory until the exec), and from then on the
// sanitizer no longer sees the mutexes that thread takes. Every lock of the interface thread
// after the first tool a test ran would show as a race. posix_spawn clones inside the C library,
// out of the sanitizer's sight, and leaves the calling thread as it was.
//
// Threads: one owning thread calls everything.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A command line and an environment as posix_spawn takes them: null-ended arrays of C strings,
// which live as long as this.
class SpawnLine
{
public:
    SpawnLine(const QStringList &command, const QProcessEnvironment &environment)
    {
        for (const QString &arg : command)
            args_.push_back(arg.toLocal8Bit());
        for (const QString &var : environment.toStringList())
            env_.push_back(var.toLocal8Bit());
        for (QByteArray &arg : args_)
            argv_.push_back(arg.data());
        argv_.push_back(nullptr);
        for (QByteArray &var : env_)
            envp_.push_back(var.data());
        envp_.push_back(nullptr);
    }
    SpawnLine(const SpawnLine &) = delete;
    SpawnLine &operator=(const SpawnLine &) = delete;

    // The program, looked up in PATH by posix_spawnp.
    const char *file() const { return argv_[0]; }
    char *const *argv() const { return argv_.data(); }
    char *const *envp() const { return envp_.data(); }

private:
    std::vector<QByteArray> args_, env_;
    std::vector<char *> argv_, envp_;
};

class ChildProcess
{
public:
    ChildProcess() = default;
    // A child still running is killed: a fixture leaves nothing behind.
    ~ChildProcess()
    {
        kill();
        closeOutput();
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts the program (looked up in PATH) with this environment; false when it could not be
    // started. A child started before must have ended.
    bool start(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment)
    {
        closeOutput();
        output_.clear();
        status_ = -1;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const SpawnLine line(QStringList{program} + arguments, environment);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        pid_t pid = 0;
        const int error =
            ::posix_spawnp(&pid, line.file(), &actions, nullptr, line.argv(), line.envp());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (error != 0) {
            ::close(fds[0]);
            return false;
        }
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        out_ = fds[0];
        pid_ = pid;
        return true;
    }

    // Whether the child has been started and has not ended yet (an ended one is reaped).
    bool running() const
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            status_ = r == pid_ ? status : -1;
            pid_ = 0;
            return false;
        }
        return true;
    }
    pid_t pid() const { return running() ? pid_ : 0; }
    // The exit status as waitpid() gave it, once ended; -1 before.
    int status() const { return status_; }

    // Waits for the child to end, reading its output meanwhile; false when it still runs after
    // timeoutMs.
    bool waitForFinished(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            drain();
            if (!running()) {
                drain();
                return true;
            }
            if (t.elapsed() >= timeoutMs)
                return false;
            ::usleep(5000);
        }
    }
    void terminate() const
    {
        if (running())
            ::kill(pid_, SIGTERM);
    }
    // Kills the child and reaps it.
    void kill()
    {
        if (!running())
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = status;
        pid_ = 0;
        drain();
    }

    // What the child printed since the last call.
    QByteArray readAll()
    {
        drain();
        QByteArray all;
        all.swap(output_);
        return all;
    }

private:
    void drain()
    {
        if (out_ < 0)
            return;
        char chunk[1 << 14];
        for (;;) {
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n > 0) {
                output_.append(chunk, qsizetype(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                closeOutput();
            return;
        }
    }
    void closeOutput()
    {
        if (out_ >= 0)
            ::close(out_);
        out_ = -1;
    }

    mutable pid_t pid_ = 0;
    mutable int status_ = -1;
    int out_ = -1;
    QByteArray output_;
};
