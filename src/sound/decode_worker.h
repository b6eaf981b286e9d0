#pragma once

#include "serial_worker.h"
#include "sound_gate.h"
#include "wave_stream.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// One sound file after the gate: its decoded samples (a short Wave, 48000 Hz stereo signed
// 16-bit), its first piece and what reads the rest as it plays (a long Wave), or its checked
// bytes (MIDI), ready for a cue.
struct PreparedSound
{
    enum class State {
        // Nothing is kept for the file as it is on disk now: never prepared, or read by the
        // worker after it had changed once more. The next prepare reads it again.
        Unprepared,
        // Through the gate and on the worker, being decoded.
        Decoding,
        // Decoded (Wave) or checked (MIDI): what a cue plays.
        Ready,
        // The gate or the decoder refused it, for reason.
        Refused,
    };
    State state = State::Unprepared;
    FileStamp stamp;
    std::shared_ptr<const std::vector<qint16>> pcm;
    std::shared_ptr<const StreamedWave> stream;
    QByteArray midi;
    QString reason;
};

// Decodes a file that went through the gate (any thread): Ready, or Refused with the gate's or the
// decoder's reason.
PreparedSound prepareGatedSound(const GatedFile &file, SoundKind kind);
// Gates and decodes the whole file now (any thread).
PreparedSound prepareSoundNow(const QString &path, SoundKind kind);

// Keeps the decoded sound of the files chosen for the cues, so a cue never decodes: a file is
// prepared when it is chosen, from the bytes the gate read then; small Waves and every MIDI file
// at once, larger Waves on a worker thread of the decoder's own, so a decode never waits behind
// an output's open. At the cue, find() hands out what is ready for the file as it is now on disk;
// a file that changed since is prepared again and is not ready for that cue.
//
// Threads: every public call comes from one owning thread (the interface thread); the decodes
// handed to the worker run there. mutex_ guards entries_, serial_, clock_, queued_ and stopping_;
// worker_ is the owning thread's.
class DecodeWorker
{
public:
    DecodeWorker() = default;
    // Drops the decodes still queued and waits for the one running.
    ~DecodeWorker();
    DecodeWorker(const DecodeWorker &) = delete;
    DecodeWorker &operator=(const DecodeWorker &) = delete;

    // A file chosen for a cue, as the gate read it (the caller has read nothing else of it):
    // keeps its sound unless this version is ready or on its way. Returns what is kept for it
    // now: Ready, Decoding, or Refused when the decoder refused it at once.
    PreparedSound prepare(const QString &path, SoundKind kind, const GatedFile &file);
    // The sound of path as it is now: Ready, Decoding (still being decoded), or Refused. A file
    // that changed since it was prepared is gated again: a small one at once, a large one on the
    // worker, as reading it could hold up the cue that asks.
    PreparedSound find(const QString &path, SoundKind kind);
    // Returns when nothing is queued or being decoded any more.
    void waitIdle();

    // Files at most this large are read and checked at once; a Wave is decoded at once only
    // when it is also at most inlineSeconds long.
    static constexpr qint64 inlineBytes = 1024 * 1024;
    static constexpr int inlineSeconds = 10;
    // A Wave the gate read whole that lasts at most this long is decoded whole and held (at
    // most 3.8 MB): the usual bell or chime plays from memory, with no file read while it
    // sounds. A longer one, or one larger than the gate reads whole, plays from its file in
    // pieces, holding its first piece until its cue.
    static constexpr int wholeSeconds = 20;
    // Prepared files kept at once (five cue slots and a few earlier choices).
    static constexpr size_t keptFiles = 8;

private:
    using Key = std::pair<int, QString>;
    struct Entry
    {
        PreparedSound sound;
        quint64 serial = 0;
        quint64 used = 0;
    };

    // What is kept for this version of the file, marked as used; nullptr when it must be
    // prepared.
    const PreparedSound *keptLocked(const Key &key, const FileStamp &stamp);
    // Keeps a sound prepared on this thread and returns it.
    PreparedSound keep(const Key &key, PreparedSound sound);
    // Keeps the file as Decoding and hands its decode to the worker.
    PreparedSound queue(const Key &key, const FileStamp &stamp,
                        std::function<PreparedSound()> decode);
    // On the worker: runs one decode unless it is no longer wanted, and keeps its result.
    void decodeQueued(const Key &key, quint64 serial, const std::function<PreparedSound()> &decode);
    void evictLocked();

    std::mutex mutex_;
    std::condition_variable idle_; // queued_ fell to 0
    std::map<Key, Entry> entries_;
    quint64 serial_ = 0;
    quint64 clock_ = 0;
    int queued_ = 0; // decodes handed to the worker and not yet done
    bool stopping_ = false;
    // Last, so that its thread is gone before the fields its decodes use.
    SerialWorker worker_;
};
