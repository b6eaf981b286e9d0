#include "sndfile_reader.h"

#include "sndfile_library.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace {

// The Wave file as the reader sees it: cut after the sound data, with the RIFF and data size
// fields set to what the file holds, so a size that lies means the same to libsndfile as to
// the gate.
class WaveView
{
public:
    // From bytes in memory, or (fd not negative) from an open file.
    WaveView(const char *data, int fd, const WaveLayout &layout)
        : data_(data), fd_(fd), size_(layout.dataOffset + layout.dataBytes)
    {
        qToLittleEndian(quint32(size_ - 8), riffSize_);
        qToLittleEndian(quint32(layout.dataBytes), dataSize_);
        dataSizeAt_ = layout.dataOffset - 4;
    }

    static SF_VIRTUAL_IO io()
    {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void *self) {
            return sf_count_t(static_cast<WaveView *>(self)->size_);
        };
        io.seek = [](sf_count_t offset, int whence, void *self) {
            auto *view = static_cast<WaveView *>(self);
            const sf_count_t from = whence == SEEK_SET   ? 0
                                    : whence == SEEK_CUR ? view->at_
                                                         : view->size_;
            view->at_ = std::clamp<sf_count_t>(from + offset, 0, view->size_);
            return view->at_;
        };
        io.read = [](void *to, sf_count_t count, void *self) {
            return static_cast<WaveView *>(self)->read(static_cast<char *>(to), count);
        };
        io.write = [](const void *, sf_count_t, void *) { return sf_count_t(0); };
        io.tell = [](void *self) { return static_cast<WaveView *>(self)->at_; };
        return io;
    }

private:
    sf_count_t read(char *to, sf_count_t count)
    {
        sf_count_t n = std::clamp<sf_count_t>(size_ - at_, 0, std::max<sf_count_t>(count, 0));
        if (fd_ < 0) {
            std::memcpy(to, data_ + at_, size_t(n));
        } else {
            // A file cut short since reads short: its sound ends there.
            sf_count_t got = 0;
            while (got < n) {
                const ssize_t r = ::pread(fd_, to + got, size_t(n - got), off_t(at_ + got));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    break;
                got += r;
            }
            n = got;
        }
        patch(to, n, 4, riffSize_);
        patch(to, n, dataSizeAt_, dataSize_);
        at_ += n;
        return n;
    }

    // Puts the four bytes of a size field over what was read of them.
    void patch(char *to, sf_count_t n, sf_count_t fieldAt, const char *field) const
    {
        for (int i = 0; i < 4; ++i) {
            const sf_count_t where = fieldAt + i - at_;
            if (where >= 0 && where < n)
                to[where] = field[i];
        }
    }

    const char *data_;
    int fd_;
    sf_count_t size_;
    sf_count_t at_ = 0;
    sf_count_t dataSizeAt_;
    char riffSize_[4];
    char dataSize_[4];
};

} // namespace

struct SndfileWaveReader::Open
{
    Open(const char *data, int fd, const WaveLayout &layout) : view(data, fd, layout) {}

    const SndfileApi *sf = nullptr;
    WaveView view;
    SF_VIRTUAL_IO io = WaveView::io();
    SF_INFO info{};
    SNDFILE *file = nullptr;
    qint64 limit = 0; // the gate's count of frames
    qint64 read = 0;
    std::vector<float> piece;
};

SndfileWaveReader::SndfileWaveReader() = default;

SndfileWaveReader::~SndfileWaveReader()
{
    if (open_ && open_->file)
        open_->sf->close(open_->file);
}

bool SndfileWaveReader::open(const QByteArray &data, const WaveLayout &layout, QString *reason)
{
    return openFrom(data.constData(), -1, layout, reason);
}

bool SndfileWaveReader::open(int fd, const WaveLayout &layout, QString *reason)
{
    return openFrom(nullptr, fd, layout, reason);
}

bool SndfileWaveReader::openFrom(const char *data, int fd, const WaveLayout &layout,
                                 QString *reason)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    const SndfileApi *const sf = sndfileApi();
    if (!sf)
        return fail(QStringLiteral("Wave を読み込めません"));
    auto opened = std::make_unique<Open>(data, fd, layout);
    opened->sf = sf;
    // A file the gate saw in part ends where its sound data ends.
    opened->limit = layout.whole ? layout.frames : std::numeric_limits<qint64>::max();
    {
        // libsndfile keeps the error of a failed open in one place for the whole process: opens
        // are made one at a time, so the reason read after one is its own.
        static std::mutex openMutex;
        const std::lock_guard lock(openMutex);
        opened->file = sf->openVirtual(&opened->io, SFM_READ, &opened->info, &opened->view);
        if (!opened->file)
            return fail(QStringLiteral("Wave を読み込めません（%1）")
                            .arg(QString::fromUtf8(sf->strError(nullptr))));
    }
    open_ = std::move(opened);
    const SF_INFO &info = open_->info;
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 8000 ||
        info.samplerate > 192000)
        return fail(QStringLiteral("音のデータがありません"));
    open_->piece.resize(size_t(info.channels) * 4096);
    return true;
}

int SndfileWaveReader::rate() const
{
    return open_ ? open_->info.samplerate : 0;
}

qint64 SndfileWaveReader::frames() const
{
    return open_ ? std::clamp<qint64>(open_->info.frames, 0, open_->limit) : 0;
}

qint64 SndfileWaveReader::readStereo(std::vector<float> *stereo, qint64 frames)
{
    if (!open_ || !open_->file)
        return 0;
    Open &o = *open_;
    const int channels = o.info.channels;
    const qint64 want = std::min({frames, o.limit - o.read, qint64(o.piece.size()) / channels});
    if (want <= 0)
        return 0;
    const sf_count_t got = o.sf->readFloat(o.file, o.piece.data(), want);
    if (got <= 0)
        return 0;
    for (sf_count_t f = 0; f < got; ++f) {
        const float *frame = &o.piece[size_t(f) * size_t(channels)];
        float sums[2] = {0, 0};
        for (int c = 0; c < channels; ++c)
            sums[c % 2] += frame[c];
        const float left = sums[0] / float((channels + 1) / 2);
        stereo->push_back(left);
        stereo->push_back(channels > 1 ? sums[1] / float(channels / 2) : left);
    }
    o.read += got;
    return got;
}
