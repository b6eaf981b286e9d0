#include "decode_worker.h"

#include "wave_decoder.h"

PreparedSound prepareSoundNow(const QString &path, SoundKind kind)
{
    PreparedSound out;
    GatedFile file = gateSoundFile(path, kind);
    out.stamp = file.stamp;
    if (file.ok() && kind == SoundKind::Wave) {
        auto pcm = std::make_shared<std::vector<qint16>>();
        if (decodeWave(file.data, pcm.get(), &file.reason))
            out.pcm = std::move(pcm);
    } else if (file.ok()) {
        out.midi = file.data;
    }
    out.reason = file.reason;
    out.state = file.ok() ? PreparedSound::State::Ready : PreparedSound::State::Refused;
    return out;
}

namespace {

// Whether preparing the file takes so little that the caller may wait for it.
bool quickToPrepare(const QString &path, SoundKind kind, const FileStamp &stamp)
{
    if (stamp.size > DecodeWorker::inlineBytes)
        return false;
    if (kind == SoundKind::Midi)
        return true;
    // Peek at the header for the length of the decoded sound.
    const GatedFile file = readSoundFile(path);
    WaveLayout layout;
    return !file.ok() || !checkWaveBytes(file.data, &layout).isEmpty() ||
           layout.seconds <= DecodeWorker::inlineSeconds;
}

} // namespace

DecodeWorker::DecodeWorker() = default;

DecodeWorker::~DecodeWorker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void DecodeWorker::prepare(const QString &path, SoundKind kind)
{
    const Key key{int(kind), path};
    FileStamp stamp;
    QString reason;
    if (!stampSoundFile(path, &stamp, &reason)) {
        std::lock_guard lock(mutex_);
        Entry &entry = entries_[key];
        entry.sound = PreparedSound{};
        entry.sound.state = PreparedSound::State::Refused;
        entry.sound.reason = reason;
        entry.serial = ++serial_;
        entry.used = ++clock_;
        evictLocked();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end() && it->second.sound.stamp == stamp &&
            it->second.sound.state != PreparedSound::State::Missing) {
            it->second.used = ++clock_;
            return;
        }
    }
    start(key, stamp);
}

void DecodeWorker::start(const Key &key, const FileStamp &stamp)
{
    const auto kind = SoundKind(key.first);
    if (quickToPrepare(key.second, kind, stamp)) {
        PreparedSound sound = prepareSoundNow(key.second, kind);
        std::lock_guard lock(mutex_);
        Entry &entry = entries_[key];
        entry.sound = std::move(sound);
        entry.serial = ++serial_;
        entry.used = ++clock_;
        evictLocked();
        return;
    }
    std::lock_guard lock(mutex_);
    Entry &entry = entries_[key];
    entry.sound = PreparedSound{};
    entry.sound.state = PreparedSound::State::Pending;
    entry.sound.stamp = stamp;
    entry.serial = ++serial_;
    entry.used = ++clock_;
    queue_.emplace_back(key, entry.serial);
    evictLocked();
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

PreparedSound DecodeWorker::find(const QString &path, SoundKind kind)
{
    prepare(path, kind);
    std::lock_guard lock(mutex_);
    const auto it = entries_.find({int(kind), path});
    return it == entries_.end() ? PreparedSound{} : it->second.sound;
}

void DecodeWorker::waitIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void DecodeWorker::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            break;
        const auto [key, serial] = queue_.front();
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        PreparedSound sound = prepareSoundNow(key.second, SoundKind(key.first));
        lock.lock();
        --busy_;
        // Kept only if nobody asked for another version of the file meanwhile.
        const auto it = entries_.find(key);
        if (it != entries_.end() && it->second.serial == serial) {
            const FileStamp asked = it->second.sound.stamp;
            it->second.sound = std::move(sound);
            // Read after it changed once more: the next find prepares it again.
            if (!(it->second.sound.stamp == asked)) {
                it->second.sound.stamp = asked;
                it->second.sound.state = PreparedSound::State::Missing;
            }
        }
        if (queue_.empty() && busy_ == 0)
            idle_.notify_all();
    }
    idle_.notify_all();
}

void DecodeWorker::evictLocked()
{
    while (entries_.size() > keptFiles) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.sound.state != PreparedSound::State::Pending &&
                (oldest == entries_.end() || it->second.used < oldest->second.used))
                oldest = it;
        }
        if (oldest == entries_.end())
            return;
        entries_.erase(oldest);
    }
}
