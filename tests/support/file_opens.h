#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

// Counts the opens of one file by anyone, this program's threads included, through inotify: the
// kernel queues the event before open() returns, so every open made before opens() is counted.
// The closes are watched too, as inotify merges an event into the one before it when both are
// the same and unread: two opens in a row would count as one. Looking at a file (stat) is no open
// and is not counted.
class FileOpens
{
public:
    explicit FileOpens(const QString &path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0 &&
            ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE) < 0)
            close();
    }
    ~FileOpens() { close(); }
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;

    bool valid() const { return fd_ >= 0; }
    // The opens since the watch was set.
    int opens()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return opens_;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_OPEN)
                    ++opens_;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_;
    int opens_ = 0;
};
