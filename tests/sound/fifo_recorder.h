#pragma once

// Listens to what SDL's disk driver plays across any number of openings of the output. The driver
// writes to SDL_DISKAUDIOFILE and truncates it at every open, so the recorder hands it a named
// pipe instead and reads it on a thread of its own, keeping the arrival time of every chunk. The
// read end is opened for reading and writing, so the driver's opens never block and its closes
// never end the stream.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

class FifoRecorder
{
public:
    struct Chunk
    {
        qint64 arrivedNs; // CLOCK_BOOTTIME
        QByteArray bytes;
    };

    FifoRecorder()
    {
        path_ = dir_.filePath(QStringLiteral("out.fifo"));
        if (!dir_.isValid() || ::mkfifo(path_.toLocal8Bit().constData(), 0600) != 0)
            return;
        fd_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return;
        startNs_ = nowNs();
        thread_ = std::thread([this] { run(); });
    }
    ~FifoRecorder() { stop(); }

    bool valid() const { return fd_ >= 0; }
    QString path() const { return path_; }
    qint64 startNs() const { return startNs_; }

    // Reads what is left in the pipe and stops. Call after the writer closed its output.
    void stop()
    {
        if (!thread_.joinable())
            return;
        stopping_ = true;
        thread_.join();
        readAvailable();
        ::close(fd_);
    }

    // Everything played, one opening after the other, without the gaps between them.
    QByteArray contiguous() const
    {
        std::lock_guard lock(mutex_);
        QByteArray all;
        for (const Chunk &c : chunks_)
            all += c.bytes;
        return all;
    }

    // Everything played on the wall clock's time line from the recorder's start: each chunk
    // placed where it arrived (the driver writes each buffer as soon as it is mixed, then sleeps
    // for its length), silence between the openings. Stereo, signed 16-bit, 48000 Hz.
    QByteArray timeline() const
    {
        std::lock_guard lock(mutex_);
        QByteArray all;
        for (const Chunk &c : chunks_) {
            const qint64 startByte = (c.arrivedNs - startNs_) * 48000 / 1000000000 * 4;
            // A chunk is never moved back over what is already there, only on across a gap
            // of more than two buffers, so the pace within an opening stays the driver's.
            if (startByte > all.size() + 2 * 480 * 4)
                all.append(QByteArray(startByte - all.size(), '\0'));
            all += c.bytes;
        }
        return all;
    }

    static qint64 nowNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

private:
    void run()
    {
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                readAvailable();
        }
    }

    void readAvailable()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            std::lock_guard lock(mutex_);
            chunks_.push_back({nowNs(), QByteArray(buffer, int(n))});
        }
    }

    QTemporaryDir dir_;
    QString path_;
    int fd_ = -1;
    qint64 startNs_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Chunk> chunks_;
};
