/*
 * Turns sound files that passed the gate into prepared sounds and keeps the results by kind and
 * path, each valid only for the file stamp it was made from. Quick work is done on the caller's
 * thread; longer work is posted to the worker, and the caller gets a Decoding answer at once and
 * the result from a later call. The entries, the counters and the stopping flag are shared between
 * the threads under one mutex, which is released while a queued decode runs.
 */
#include "decode_worker.h"

#include "wave_decoder.h"

#include <limits>

PreparedSound prepareGatedSound(const GatedFile &file, SoundKind kind)
{
    PreparedSound out;
    out.stamp = file.stamp;
    out.reason = file.reason;
    // A Wave whose data is not whole in memory, or that plays longer than wholeSeconds, is
    // streamed instead of decoded in full.
    if (file.ok() && kind == SoundKind::Wave &&
        (!file.whole() || file.seconds > DecodeWorker::wholeSeconds)) {
        out.stream = prepareStreamedWave(file, &out.reason);
    } else if (file.ok() && kind == SoundKind::Wave) {
        auto pcm = std::make_shared<std::vector<qint16>>();
        if (decodeWave(file.data, pcm.get(), &out.reason))
            out.pcm = std::move(pcm);
    } else if (file.ok()) {
        out.midi = file.data;
    }
    // The reason alone decides the state, so a refusal by the gate and one by a decoder end the
    // same way.
    out.state = out.reason.isEmpty() ? PreparedSound::State::Ready : PreparedSound::State::Refused;
    return out;
}

PreparedSound prepareSoundNow(const QString &path, SoundKind kind)
{
    return prepareGatedSound(gateSoundFile(path, kind), kind);
}

namespace {

// Whether decoding a file the gate let through takes so little that the caller may wait for it.
// A MIDI file has nothing left to decode: the renderer plays it from its checked bytes.
bool quickToDecode(const GatedFile &file, SoundKind kind)
{
    return kind == SoundKind::Midi ||
           (file.whole() && file.data.size() <= DecodeWorker::inlineBytes &&
            file.seconds <= DecodeWorker::inlineSeconds);
}

// A decode that has begun runs to its end (the gate bounds how long that takes): the destructor
// waits for it however long it is.
constexpr int untilTheRunningDecodeEnds = std::numeric_limits<int>::max();

} // namespace

DecodeWorker::~DecodeWorker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Called with the mutex released, because a running decode needs it to finish. Decodes that
    // have not begun see stopping_ and are skipped.
    worker_.finish(untilTheRunningDecodeEnds);
}

PreparedSound DecodeWorker::prepare(const QString &path, SoundKind kind, const GatedFile &file)
{
    const Key key{int(kind), path};
    {
        std::lock_guard lock(mutex_);
        // A file the gate refuses now is not answered from a kept result, even when the stamp
        // still matches.
        if (const PreparedSound *kept = keptLocked(key, file.stamp); kept && file.ok())
            return *kept;
    }
    if (!file.ok() || quickToDecode(file, kind))
        return keep(key, prepareGatedSound(file, kind));
    return queue(key, file.stamp, [file, kind] { return prepareGatedSound(file, kind); });
}

PreparedSound DecodeWorker::find(const QString &path, SoundKind kind)
{
    const Key key{int(kind), path};
    FileStamp stamp;
    QString reason;
    if (!stampSoundFile(path, &stamp, &reason)) {
        PreparedSound refused;
        refused.state = PreparedSound::State::Refused;
        refused.reason = reason;
        return keep(key, std::move(refused));
    }
    {
        std::lock_guard lock(mutex_);
        if (const PreparedSound *kept = keptLocked(key, stamp))
            return *kept;
    }
    // A large file is not even gated here; the worker does both the gate and the decode.
    if (stamp.size > inlineBytes)
        return queue(key, stamp, [path, kind] { return prepareSoundNow(path, kind); });
    const GatedFile file = gateSoundFile(path, kind);
    if (!file.ok() || quickToDecode(file, kind))
        return keep(key, prepareGatedSound(file, kind));
    // The gate's own stamp goes along, since the file may have changed after the stamp taken
    // above.
    return queue(key, file.stamp, [file, kind] { return prepareGatedSound(file, kind); });
}

void DecodeWorker::waitIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queued_ == 0; });
}

// The pointer leads into entries_, so callers copy the sound before they release the mutex. A
// Decoding entry counts as found, which keeps repeated calls from queueing the same decode twice.
const PreparedSound *DecodeWorker::keptLocked(const Key &key, const FileStamp &stamp)
{
    const auto it = entries_.find(key);
    if (it == entries_.end() || !(it->second.sound.stamp == stamp) ||
        it->second.sound.state == PreparedSound::State::Unprepared)
        return nullptr;
    it->second.used = ++clock_;
    return &it->second.sound;
}

PreparedSound DecodeWorker::keep(const Key &key, PreparedSound sound)
{
    std::lock_guard lock(mutex_);
    Entry &entry = entries_[key];
    entry.sound = std::move(sound);
    entry.serial = ++serial_;
    entry.used = ++clock_;
    // Copied before the eviction, which can erase this very entry when all the others are still
    // decoding.
    PreparedSound kept = entry.sound;
    evictLocked();
    return kept;
}

PreparedSound DecodeWorker::queue(const Key &key, const FileStamp &stamp,
                                  std::function<PreparedSound()> decode)
{
    PreparedSound decoding;
    decoding.state = PreparedSound::State::Decoding;
    decoding.stamp = stamp;
    quint64 serial = 0;
    {
        std::lock_guard lock(mutex_);
        Entry &entry = entries_[key];
        entry.sound = decoding;
        entry.serial = serial = ++serial_;
        entry.used = ++clock_;
        // Counted before the post, so waitIdle cannot miss the job and the count cannot fall below
        // zero.
        ++queued_;
        evictLocked();
    }
    worker_.post(
        [this, key, serial, decode = std::move(decode)] { decodeQueued(key, serial, decode); });
    return decoding;
}

void DecodeWorker::decodeQueued(const Key &key, quint64 serial,
                                const std::function<PreparedSound()> &decode)
{
    // Another version of the file asked for since, or the decoder going away: not wanted.
    const auto wanted = [&] {
        const auto it = entries_.find(key);
        // If a decode was queued with serial 7 and the key was stored again with serial 8, the
        // first one no longer matches and its result is dropped.
        return !stopping_ && it != entries_.end() && it->second.serial == serial;
    };
    std::unique_lock lock(mutex_);
    if (wanted()) {
        lock.unlock();
        PreparedSound sound = decode();
        lock.lock();
        // Checked again because the entry may have been replaced while the mutex was released.
        if (wanted()) {
            Entry &entry = entries_[key];
            const FileStamp asked = entry.sound.stamp;
            entry.sound = std::move(sound);
            // Read after it changed once more: the next find prepares it again.
            if (!(entry.sound.stamp == asked)) {
                entry.sound.stamp = asked;
                entry.sound.state = PreparedSound::State::Unprepared;
            }
        }
    }
    // Skipped decodes are counted down too; otherwise waitIdle would never return.
    if (--queued_ == 0)
        idle_.notify_all();
}

// Drops the least recently used entries beyond keptFiles. Decoding entries are passed over, as a
// decode without its entry would lose its result, so the map can stay above the limit for a while.
void DecodeWorker::evictLocked()
{
    while (entries_.size() > keptFiles) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.sound.state != PreparedSound::State::Decoding &&
                (oldest == entries_.end() || it->second.used < oldest->second.used))
                oldest = it;
        }
        if (oldest == entries_.end())
            return;
        entries_.erase(oldest);
    }
}
