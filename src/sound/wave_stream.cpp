#include "wave_stream.h"

#include "sndfile_reader.h"

#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

// An open file that is the version of the path the gate read, or -1.
int openAsStamped(const QString &path, const FileStamp &stamp)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    FileStamp now;
    if (!stampSoundFile(path, &now, nullptr) || !(now == stamp)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The path still names the version that was read: same file, size and time of change.
bool unchanged(const QString &path, const FileStamp &stamp)
{
    FileStamp now;
    return stampSoundFile(path, &now, nullptr) && now == stamp;
}

// A file read from disk, decoded to the output's format.
struct FileDecoder
{
    ~FileDecoder()
    {
        converter.reset();
        reader.reset();
        if (fd >= 0)
            ::close(fd);
    }
    bool open(const StreamedWave &wave, QString *reason)
    {
        fd = openAsStamped(wave.path, wave.stamp);
        if (fd < 0) {
            *reason = QStringLiteral("読み込み中にファイルが変わりました");
            return false;
        }
        reader = std::make_unique<SndfileWaveReader>();
        if (!reader->open(fd, wave.layout, reason))
            return false;
        converter = std::make_unique<WaveConverter>(*reader, -1);
        return true;
    }

    int fd = -1;
    std::unique_ptr<SndfileWaveReader> reader;
    std::unique_ptr<WaveConverter> converter;
};

} // namespace

std::shared_ptr<const StreamedWave> prepareStreamedWave(const GatedFile &file, QString *reason)
{
    auto wave = std::make_shared<StreamedWave>();
    wave->path = file.path;
    wave->stamp = file.stamp;
    if (const QString why = checkWaveBytes(file.data, &wave->layout, file.fileSize);
        !why.isEmpty()) {
        *reason = why;
        return nullptr;
    }
    FileDecoder decoder;
    if (!decoder.open(*wave, reason))
        return nullptr;
    std::vector<qint16> first;
    first.reserve(size_t(WaveStreamer::firstPieceFrames) * 2);
    const WaveConverter::Result result =
        decoder.converter->convert(&first, WaveStreamer::firstPieceFrames);
    if (result == WaveConverter::Result::NotANumber) {
        *reason = QStringLiteral("数でない値（NaN や無限大）の入った音です");
        return nullptr;
    }
    if (first.empty()) {
        *reason = QStringLiteral("音のデータがありません");
        return nullptr;
    }
    if (!unchanged(wave->path, wave->stamp)) {
        *reason = QStringLiteral("読み込み中にファイルが変わりました");
        return nullptr;
    }
    wave->firstIsAll = result == WaveConverter::Result::End;
    wave->first = std::make_shared<const std::vector<qint16>>(std::move(first));
    return wave;
}

struct WaveStreamer::Job
{
    std::weak_ptr<StreamedSound> sound;
    std::shared_ptr<const StreamedWave> wave;
    // The streamer thread's own.
    std::unique_ptr<FileDecoder> decoder;
};

WaveStreamer::WaveStreamer(std::function<void()> ended) : ended_(std::move(ended)) {}

WaveStreamer::~WaveStreamer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::shared_ptr<StreamedSound> WaveStreamer::play(const std::shared_ptr<const StreamedWave> &wave)
{
    auto sound = std::make_shared<StreamedSound>();
    sound->append(wave->first);
    if (wave->firstIsAll) {
        sound->finish(false);
        return sound;
    }
    auto job = std::make_shared<Job>();
    job->sound = sound;
    job->wave = wave;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
    return sound;
}

void WaveStreamer::wake()
{
    {
        // Between the thread's look and its wait, a wake would be lost without the lock.
        std::lock_guard lock(mutex_);
    }
    wake_.notify_all();
}

void WaveStreamer::waitIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] {
        if (busy_)
            return false;
        for (const auto &job : jobs_) {
            if (needsWorkLocked(*job))
                return false;
        }
        return true;
    });
}

void WaveStreamer::stop()
{
    std::vector<std::shared_ptr<Job>> stopped;
    {
        std::lock_guard lock(mutex_);
        stopped.swap(jobs_);
    }
    // Their files are closed here, outside the lock, unless the thread is feeding one now.
    stopped.clear();
    idle_.notify_all();
}

bool WaveStreamer::needsWorkLocked(const Job &job) const
{
    const std::shared_ptr<StreamedSound> sound = job.sound.lock();
    return !sound || sound->renderedFrames() - sound->consumedFrames() < aheadFrames;
}

void WaveStreamer::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::shared_ptr<Job> job;
        for (const auto &j : jobs_) {
            if (needsWorkLocked(*j)) {
                job = j;
                break;
            }
        }
        if (!job) {
            idle_.notify_all();
            // With nothing playing it sleeps until the next play: no wake-ups while idle.
            if (jobs_.empty())
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            else
                wake_.wait_for(lock, std::chrono::milliseconds(lookMs));
            continue;
        }
        busy_ = true;
        lock.unlock();
        const bool done = feed(*job);
        lock.lock();
        busy_ = false;
        if (done) {
            std::erase(jobs_, job);
            lock.unlock();
            job.reset(); // its file is closed outside the lock
            if (ended_)
                ended_();
            lock.lock();
        }
        idle_.notify_all();
    }
}

bool WaveStreamer::feed(Job &job)
{
    const std::shared_ptr<StreamedSound> sound = job.sound.lock();
    if (!sound)
        return true;
    if (!job.decoder) {
        // From the beginning, the first piece decoded again unheard.
        job.decoder = std::make_unique<FileDecoder>();
        QString reason;
        std::vector<qint16> skipped;
        skipped.reserve(size_t(firstPieceFrames) * 2);
        const qint64 first = qint64(job.wave->first->size() / 2);
        if (!job.decoder->open(*job.wave, &reason) ||
            job.decoder->converter->convert(&skipped, first) != WaveConverter::Result::More ||
            job.decoder->converter->produced() != first) {
            sound->finish(false);
            return true;
        }
    }
    std::vector<qint16> piece;
    piece.reserve(size_t(pieceFrames) * 2);
    const WaveConverter::Result result = job.decoder->converter->convert(&piece, pieceFrames);
    // Checked after the decode: what was read while the file changed is never heard.
    if (!unchanged(job.wave->path, job.wave->stamp)) {
        sound->finish(false);
        return true;
    }
    // Up to a sample that is not a number, if one was found: nothing after it plays.
    if (!piece.empty())
        sound->append(std::make_shared<const std::vector<qint16>>(std::move(piece)));
    sound->dropBefore(sound->consumedFrames() - keptBehindFrames);
    if (result == WaveConverter::Result::More)
        return false;
    sound->finish(false);
    return true;
}
