#pragma once

#include "midi_synth.h"
#include "mixer.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Renders the MIDI device's song into ready sound ahead of its cue, so a MIDI cue starts what is
// ready like any other: the first piece when the file is opened, then a few seconds at a time
// ahead of what the output has taken while it plays, on a thread of its own (never on the audio
// path, never the whole of a long song at once). One FluidSynth synthesizer (MidiSynth) with the
// SoundFont loaded once; FluidSynth itself is loaded (dlopen) when a file is first opened, so a
// user who never picks MIDI pays nothing for it. This class keeps the song's pieces and the
// synthesizer's place in it; MidiSynth makes the sound.
//
// Each play is a StreamedSound of its own that starts with the file's first piece, rendered
// once. Rendering the rest needs the synthesizer as it was at the end of that piece, so after a
// play the synthesizer is brought back there (the first piece rendered again, unheard) ready for
// the next play.
//
// Threads: open(), play(), stop(), close() and waitIdle() come from one thread (the interface
// thread); the rendering and songEnded run on the renderer's thread. mutex_ guards every field
// up to stopping_; the fields after it (the synthesizer among them) are the renderer thread's own
// (and the destructor's, once that thread has ended).
class MidiRenderer
{
public:
    using SongEvent = std::function<void(const std::shared_ptr<StreamedSound> &)>;
    // songEnded is told on the renderer's thread when the length of a played song becomes
    // known (also when it failed: it never sounded a note, or FluidSynth or a SoundFont is
    // missing). songArrived is told there when a song that was played before any of it was
    // rendered gets its first piece: an output that wrote ahead without it must write again.
    explicit MidiRenderer(SongEvent songEnded = {}, SongEvent songArrived = {});
    ~MidiRenderer();
    MidiRenderer(const MidiRenderer &) = delete;
    MidiRenderer &operator=(const MidiRenderer &) = delete;

    // A checked MIDI file was chosen for a cue: its first piece is rendered now and kept (for
    // the last few files), so the cue's open finds it ready.
    void prepare(const QByteArray &midi);
    // Opens a checked MIDI file as the song and starts rendering its first piece, unless it is
    // kept: a prepared file, or the same file opened again after a close (every cue of a MIDI
    // slot closes and opens it), plays at once.
    void open(const QByteArray &midi);
    // The song from its beginning, as a new sound; nullptr while no file is open. A song whose
    // first piece is not rendered yet starts sounding once it is.
    std::shared_ptr<StreamedSound> play();
    // The playing song is no longer fed.
    void stop();
    void close();

    // Returns when nothing is left to render for now (tests, the fuzzer).
    void waitIdle();
    // FluidSynth and a SoundFont were found (false before the first open).
    bool synthReady() const;

    static constexpr qint64 firstPieceFrames = framesForMs(2000);
    static constexpr qint64 pieceFrames = framesForMs(2000);
    // A playing song is kept rendered this far ahead of what the output took, and the worker
    // looks that often whether it must render more.
    static constexpr qint64 aheadFrames = framesForMs(6000);
    static constexpr int lookMs = 1000;
    // Pieces that ended this long before what the output took are let go.
    static constexpr qint64 keptBehindFrames = framesForMs(4000);
    // First pieces kept for prepared files (five cue slots and one more).
    static constexpr size_t keptFirstPieces = 6;

private:
    using Rendered = MidiSynth::Rendered;
    struct KeptFirst
    {
        QByteArray file;
        Rendered first;
    };

    // The renderer thread's loop: one step at a time, each taken with mutex_ held and letting it
    // go for the work itself (marked busy_ meanwhile, for waitIdle).
    void run();
    void dropPlayer(std::unique_lock<std::mutex> &lock);       // the file was closed
    void renderFirstPiece(std::unique_lock<std::mutex> &lock); // a file was opened
    void feedSong(std::unique_lock<std::mutex> &lock);         // the playing song's next piece
    void prepareNext(std::unique_lock<std::mutex> &lock);      // a file chosen for a cue
    void park(std::unique_lock<std::mutex> &lock); // ready for the next play of the open file
    void sleep(std::unique_lock<std::mutex> &lock);
    template <typename Work> void outsideLock(std::unique_lock<std::mutex> &lock, Work work);
    void tell(std::unique_lock<std::mutex> &lock, const SongEvent &event,
              const std::shared_ptr<StreamedSound> &song);
    // What there is to do, mutex_ held; needsParkLocked on the renderer's thread only.
    bool fileOpenedLocked() const;
    bool songWantsMoreLocked() const;
    bool preparingLocked() const;
    bool needsParkLocked() const;
    bool ensureSynth();
    // The synthesizer's player, with the renderer's note of where the synthesizer stands reset.
    bool startPlayer(const QByteArray &midi);
    void deletePlayer();
    bool needsWorkLocked() const;
    void keepFirstLocked(const QByteArray &midi, const Rendered &first);

    SongEvent songEnded_;
    SongEvent songArrived_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool fileOpen_ = false;
    QByteArray file_;
    quint64 fileSerial_ = 0;
    quint64 firstSerial_ = 0; // the file the first piece below belongs to
    QByteArray firstFile_;    // its bytes, kept across a close
    std::deque<QByteArray> toPrepare_;
    std::deque<KeptFirst> kept_; // the first pieces of prepared files, the newest last
    bool firstReady_ = false;
    Pcm first_;
    bool firstEnded_ = false;
    bool firstSounded_ = false;
    std::shared_ptr<StreamedSound> feeding_; // the playing song that still needs sound
    quint64 feedingSerial_ = 0;
    bool busy_ = false;
    bool synthTried_ = false;
    bool synthOk_ = false;
    bool stopping_ = false;

    // The renderer thread's own.
    MidiSynth synth_;
    quint64 playerSerial_ = 0; // the file the player plays
    // The synthesizer stands at the end of the first piece of playerSerial_'s file.
    bool parked_ = false;
    const StreamedSound *synthFor_ = nullptr; // the song the synthesizer renders for
    quint64 failedSerial_ = 0;                // a file whose player could not be made again
    std::thread thread_;
};
