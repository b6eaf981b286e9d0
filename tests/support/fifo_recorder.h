#pragma once

// Listens to what SDL's disk driver plays across any number of openings of the output. The driver
// writes to SDL_DISKAUDIOFILE and truncates it at every open, so the recorder hands it a named
// pipe instead and reads it on a thread of its own, keeping the arrival time of every chunk. The
// read end is opened for reading and writing, so the driver's opens never block and its closes
// never end the stream.
//
// How the wall clock's time line is laid out (timeline(), layout()). The driver writes one buffer
// of 480 frames (10 ms) as soon as it is mixed, then sleeps for its length; the reader wakes on
// every write, so a chunk is normally one buffer stamped within a millisecond of its mix. Each
// chunk is laid at the frame of its arrival, with two exceptions:
// - A chunk never goes back over what is laid already: one that arrives early (the driver's sleeps
//   run short, or the reader was late for the one before) goes on at the end.
// - A chunk that arrives at most joinFrames after the end goes on at the end too: within an
//   opening the driver's own pace is kept, and its sleeps that run long do not open holes.
// A chunk that arrives later than that starts a new stretch at its arrival, with silence laid in
// front of it. That is what a new opening of the output looks like (the output stays closed for
// at least the sound layer's hold of 200 ms), but also what a chunk looks like that a loaded
// machine kept from the reader for more than joinFrames: the silence laid in front of it
// (layout().inserted says where) was never played, and the reader takes everything that waited
// in the pipe as one chunk, stamped when it was read.
//
// What that means for a test that judges a recording:
// - A sound's start on the wall clock is known to one buffer (startResolutionFrames): the
//   buffer that holds it is laid where it arrived, when it was mixed, all of it at once (plus
//   the reader's delay where it opens a stretch: milliseconds, tens under load).
// - A sound lasts what was played plus any silence laid into it: measure its length over the
//   recorded frames only (recordedFrames()), which is exact to the frame.
// - Within one stretch the driver's pace trails the wall clock by a percent or two (its sleeps
//   run long), so a gap between two sounds of one stretch reads that much longer.

#include "sound/sound_format.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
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

    // The driver's buffer, and how far a chunk may arrive after the end of what is laid and still
    // join it (see the top of this file).
    static constexpr qint64 bufferFrames = 480;
    static constexpr qint64 joinFrames = 2 * bufferFrames;
    // How far a sound's start on the time line can lie from when it was mixed: the buffer that
    // holds it is mixed at once and laid at its arrival.
    static constexpr qint64 startResolutionFrames = bufferFrames;

    // A stretch of silence that the time line holds but the driver never played.
    struct Inserted
    {
        qint64 atFrame;
        qint64 frames;
    };
    // The time line, with where the silence laid into it lies, so a test can tell what was
    // played from what only fills the wall clock's time.
    struct Layout
    {
        QByteArray audio; // stereo, signed 16-bit, 48000 Hz
        std::vector<Inserted> inserted;

        // The frames of [from, to) that the driver played, i.e. not laid in as silence.
        qint64 recordedFrames(qint64 from, qint64 to) const
        {
            qint64 frames = std::max<qint64>(0, to - from);
            for (const Inserted &gap : inserted) {
                const qint64 a = std::max(from, gap.atFrame);
                const qint64 b = std::min(to, gap.atFrame + gap.frames);
                if (b > a)
                    frames -= b - a;
            }
            return frames;
        }
        bool recorded(qint64 frame) const
        {
            for (const Inserted &gap : inserted) {
                if (frame >= gap.atFrame && frame < gap.atFrame + gap.frames)
                    return false;
            }
            return true;
        }
    };

    // Everything played on the wall clock's time line from the recorder's start, laid out as the
    // top of this file tells, with the silences laid between the stretches.
    Layout layout() const
    {
        std::lock_guard lock(mutex_);
        Layout out;
        for (const Chunk &c : chunks_) {
            const qint64 startFrame = (c.arrivedNs - startNs_) * outputRate / 1000000000;
            const qint64 endFrame = out.audio.size() / 4;
            if (startFrame > endFrame + joinFrames) {
                out.inserted.push_back({endFrame, startFrame - endFrame});
                out.audio.append(QByteArray((startFrame - endFrame) * 4, '\0'));
            }
            out.audio += c.bytes;
        }
        return out;
    }
    QByteArray timeline() const { return layout().audio; }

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
