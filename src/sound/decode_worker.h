#pragma once

#include "sound_gate.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One sound file after the gate: its decoded samples (Wave, 48000 Hz stereo signed 16-bit) or
// its checked bytes (MIDI), ready for a cue.
struct PreparedSound
{
    enum class State { Missing, Pending, Ready, Refused };
    State state = State::Missing;
    FileStamp stamp;
    std::shared_ptr<const std::vector<qint16>> pcm;
    QByteArray midi;
    QString reason;
};

// Gates and decodes the whole file now (any thread).
PreparedSound prepareSoundNow(const QString &path, SoundKind kind);

// Keeps the decoded sound of the files chosen for the cues, so a cue never decodes: a file is
// prepared when it is chosen; small files at once, larger ones on the one worker thread. At the
// cue, find() hands out what is ready for the file as it is now on disk; a file that changed
// since is prepared again and is not ready for that cue.
class DecodeWorker
{
public:
    DecodeWorker();
    ~DecodeWorker();
    DecodeWorker(const DecodeWorker &) = delete;
    DecodeWorker &operator=(const DecodeWorker &) = delete;

    // Prepares path unless this version of it is ready or on its way.
    void prepare(const QString &path, SoundKind kind);
    // The sound of path as it is now: Ready, Pending (still being decoded), or Refused.
    PreparedSound find(const QString &path, SoundKind kind);
    // Returns when nothing is pending any more.
    void waitIdle();

    // Files at most this large are read and checked at once; a Wave also only when it decodes
    // to at most inlineSeconds of sound.
    static constexpr qint64 inlineBytes = 1024 * 1024;
    static constexpr int inlineSeconds = 10;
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

    void start(const Key &key, const FileStamp &stamp);
    void run();
    void evictLocked();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<Key, Entry> entries_;
    std::deque<std::pair<Key, quint64>> queue_;
    quint64 serial_ = 0;
    quint64 clock_ = 0;
    int busy_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};
