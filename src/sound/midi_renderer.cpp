/*
 * Renders MIDI songs in pieces on one thread of its own, which prepare() or open() starts. The
 * public calls only change fields under mutex_ and wake that thread; run() then picks one step at
 * a time, and rendering happens with the mutex released. Each open and close takes a new
 * fileSerial_, by which a result that came too late is recognised. A file's first piece is kept so
 * that play() can hand it out at once, while the synthesizer waits, parked, at the end of that
 * piece to render what follows.
 */
#include "midi_renderer.h"

#include <algorithm>
#include <chrono>

namespace {

// No song renders longer than the longest Wave plays (six hours of 48000 Hz stereo 16-bit in
// 4 GiB), whatever its last voice does or however far its last event is.
constexpr qint64 longestSongFrames = framesForMs(qint64(6) * 3600 * 1000);

} // namespace

MidiRenderer::MidiRenderer(SongEvent songEnded, SongEvent songArrived)
    : songEnded_(std::move(songEnded)), songArrived_(std::move(songArrived))
{
}

// The flag is set under the mutex so that the thread cannot miss the wake between checking it and
// going to sleep. A step under way is finished before the join returns; waiting files are left.
MidiRenderer::~MidiRenderer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void MidiRenderer::prepare(const QByteArray &midi)
{
    std::lock_guard lock(mutex_);
    for (const KeptFirst &k : kept_) {
        if (k.file == midi)
            return;
    }
    if (std::find(toPrepare_.begin(), toPrepare_.end(), midi) != toPrepare_.end())
        return;
    toPrepare_.push_back(midi);
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_all();
}

// The file rendered last goes to the back, and the front is dropped beyond keptFirstPieces. An
// open served from here does not move its entry.
void MidiRenderer::keepFirstLocked(const QByteArray &midi, const Rendered &first)
{
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->file == midi) {
            kept_.erase(it);
            break;
        }
    }
    kept_.push_back({midi, first});
    while (kept_.size() > keptFirstPieces)
        kept_.pop_front();
}

void MidiRenderer::open(const QByteArray &midi)
{
    std::lock_guard lock(mutex_);
    // After a close, the first piece still held serves the same file again without a search or a
    // render.
    const bool same = firstReady_ && !fileOpen_ && midi == firstFile_;
    fileOpen_ = true;
    file_ = midi;
    // From here on a first piece being rendered for the earlier open no longer matches and is
    // thrown away.
    ++fileSerial_;
    feeding_.reset();
    if (same) {
        firstSerial_ = fileSerial_; // the first piece it had is this file's
    } else {
        firstReady_ = false;
        first_.reset();
        firstFile_.clear();
        for (const KeptFirst &k : kept_) {
            if (k.file == midi) {
                firstSerial_ = fileSerial_;
                firstFile_ = midi;
                firstReady_ = true;
                first_ = k.first.pcm;
                firstEnded_ = k.first.ended;
                firstSounded_ = k.first.sounded;
                break;
            }
        }
    }
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_all();
}

// Gives a song at once, even an empty one when the first piece is not ready: renderFirstPiece()
// fills it later. A song that ends within its first piece is finished here, without a songEnded_
// call, so the caller has to look at its state.
std::shared_ptr<StreamedSound> MidiRenderer::play()
{
    std::lock_guard lock(mutex_);
    if (!fileOpen_)
        return nullptr;
    auto song = std::make_shared<StreamedSound>();
    feeding_.reset();
    if (firstReady_) {
        song->append(first_);
        if (firstEnded_) {
            song->finish(!firstSounded_);
            return song; // all of it is there
        }
    }
    feeding_ = song;
    feedingSerial_ = fileSerial_;
    wake_.notify_all();
    return song;
}

// The song is only no longer fed, not finished; a piece being rendered may still be appended to
// it.
void MidiRenderer::stop()
{
    std::lock_guard lock(mutex_);
    feeding_.reset();
    wake_.notify_all();
}

void MidiRenderer::close()
{
    std::lock_guard lock(mutex_);
    fileOpen_ = false;
    file_.clear();
    ++fileSerial_;
    // The first piece stays for the same file's next open (see open()).
    feeding_.reset();
    wake_.notify_all();
}

bool MidiRenderer::synthReady() const
{
    std::lock_guard lock(mutex_);
    return synthOk_;
}

bool MidiRenderer::fileOpenedLocked() const
{
    return fileOpen_ && firstSerial_ != fileSerial_;
}

// Keeps the rendering aheadFrames in front of what was consumed. The serials must agree, so that a
// song is continued only from the first piece of its own file.
bool MidiRenderer::songWantsMoreLocked() const
{
    return feeding_ && firstReady_ && feedingSerial_ == firstSerial_ &&
           feeding_->renderedFrames() < feeding_->consumedFrames() + aheadFrames;
}

bool MidiRenderer::preparingLocked() const
{
    // Not while a song is fed: the synthesizer stands where that song's next piece begins.
    return !toPrepare_.empty() && !feeding_;
}

bool MidiRenderer::needsWorkLocked() const
{
    return fileOpenedLocked() || songWantsMoreLocked() || preparingLocked();
}

// Parking is not waited for, since needsWorkLocked() leaves it out. Without a thread nothing was
// ever asked for.
void MidiRenderer::waitIdle()
{
    std::unique_lock lock(mutex_);
    if (!thread_.joinable())
        return;
    wake_.notify_all();
    idle_.wait(lock, [this] { return !busy_ && !needsWorkLocked(); });
}

// The library is tried once; after a failure each later file gets an ended, empty first piece.
// Only synthOk_ is written under the mutex, because synthReady() reads it from other threads. The
// caller must not hold the mutex.
bool MidiRenderer::ensureSynth()
{
    if (synthTried_)
        return synthOk_;
    synthTried_ = true;
    if (!synth_.load())
        return false;
    std::lock_guard lock(mutex_);
    synthOk_ = true;
    return true;
}

// With the player goes its position, so neither a parked place nor a half-fed song can be
// continued.
void MidiRenderer::deletePlayer()
{
    synth_.deletePlayer();
    parked_ = false;
    synthFor_ = nullptr;
}

bool MidiRenderer::startPlayer(const QByteArray &midi)
{
    deletePlayer();
    return synth_.startPlayer(midi);
}

// Other threads may open, play or stop during the work, so callers copy the fields they need
// beforehand and compare afterwards. busy_ keeps waitIdle() from returning in between.
template <typename Work>
void MidiRenderer::outsideLock(std::unique_lock<std::mutex> &lock, Work work)
{
    busy_ = true;
    lock.unlock();
    work();
    lock.lock();
    busy_ = false;
}

// The event runs without the mutex, so it may call back into the renderer without a deadlock.
void MidiRenderer::tell(std::unique_lock<std::mutex> &lock, const SongEvent &event,
                        const std::shared_ptr<StreamedSound> &song)
{
    if (!song || !event)
        return;
    lock.unlock();
    event(song);
    lock.lock();
}

void MidiRenderer::run()
{
    std::unique_lock lock(mutex_);
    // The order is the priority: a closed file's player goes first, then the open file's first
    // piece, the playing song, the files to prepare, and parking last. Each step returns here, so
    // a new request waits for one step at most.
    while (!stopping_) {
        if (!fileOpen_ && synth_.hasPlayer())
            dropPlayer(lock);
        else if (fileOpenedLocked())
            renderFirstPiece(lock);
        else if (songWantsMoreLocked())
            feedSong(lock);
        else if (preparingLocked())
            prepareNext(lock);
        else if (needsParkLocked())
            park(lock);
        else
            sleep(lock);
    }
}

void MidiRenderer::dropPlayer(std::unique_lock<std::mutex> &lock)
{
    lock.unlock();
    deletePlayer();
    synth_.allSoundsOff();
    lock.lock();
}

void MidiRenderer::renderFirstPiece(std::unique_lock<std::mutex> &lock)
{
    // A new file: its first piece, and the synthesizer stays at its end.
    const QByteArray midi = file_;
    const quint64 serial = fileSerial_;
    Rendered first;
    outsideLock(lock, [&] {
        if (ensureSynth() && startPlayer(midi)) {
            first = synth_.render(firstPieceFrames, true);
            // A song that has already ended leaves nothing to continue from.
            parked_ = !first.ended;
            playerSerial_ = serial;
        } else {
            first.ended = true;
        }
    });
    if (serial != fileSerial_)
        return; // opened again meanwhile
    firstSerial_ = serial;
    firstFile_ = midi;
    firstReady_ = true;
    first_ = first.pcm;
    keepFirstLocked(midi, first);
    firstEnded_ = first.ended;
    firstSounded_ = first.sounded;
    // Only a song of this open that has received nothing yet gets the piece; otherwise its
    // beginning would be doubled.
    if (!feeding_ || feedingSerial_ != serial || feeding_->renderedFrames() != 0)
        return;
    // A play that came before its first piece was ready.
    feeding_->append(first_);
    const std::shared_ptr<StreamedSound> arrived = feeding_;
    std::shared_ptr<StreamedSound> ended;
    if (firstEnded_) {
        feeding_->finish(!firstSounded_);
        ended = std::move(feeding_);
        feeding_.reset();
    }
    tell(lock, songArrived_, arrived);
    tell(lock, songEnded_, ended);
}

void MidiRenderer::feedSong(std::unique_lock<std::mutex> &lock)
{
    // This copy keeps the song alive if stop() or another play() resets feeding_ during the
    // render.
    const std::shared_ptr<StreamedSound> song = feeding_;
    const QByteArray midi = file_;
    const quint64 serial = firstSerial_;
    const bool firstSounded = firstSounded_;
    bool ended = false;
    outsideLock(lock, [&] {
        bool ok = true;
        // Another song was fed last, or none: the synthesizer must stand exactly firstPieceFrames
        // into the file, where the piece that play() handed out stops.
        if (synthFor_ != song.get()) {
            if (!(parked_ && playerSerial_ == serial)) {
                // Back to the end of the first piece, unheard.
                ok = startPlayer(midi);
                if (ok)
                    synth_.render(firstPieceFrames, false);
                else
                    failedSerial_ = serial;
                playerSerial_ = serial;
            }
            parked_ = false;
            synthFor_ = song.get();
            // The first piece may have been rendered for an earlier play, so whether it sounded is
            // handed on for the finish() below.
            synth_.assumeSounded(firstSounded);
        }
        Rendered piece;
        if (ok)
            piece = synth_.render(pieceFrames, true);
        else
            piece.ended = true;
        song->append(piece.pcm);
        song->dropBefore(song->consumedFrames() - keptBehindFrames);
        // Checked after the piece is appended, so the limit can be passed by less than one piece.
        ended = piece.ended || song->renderedFrames() >= longestSongFrames;
        if (ended)
            song->finish(!piece.sounded);
    });
    if (!ended)
        return;
    // A play() during the render may have put another song here, which must go on being fed.
    if (feeding_ == song)
        feeding_.reset();
    tell(lock, songEnded_, song);
}

void MidiRenderer::prepareNext(std::unique_lock<std::mutex> &lock)
{
    // A file chosen for a cue: its first piece, kept for its open.
    const QByteArray midi = toPrepare_.front();
    toPrepare_.pop_front();
    Rendered first;
    outsideLock(lock, [&] {
        if (ensureSynth() && startPlayer(midi))
            first = synth_.render(firstPieceFrames, true);
        else
            first.ended = true;
        parked_ = false; // the synthesizer stands wherever this file's piece left it
    });
    keepFirstLocked(midi, first);
}

// True when the open file's song goes on after its first piece, nothing is fed and the synthesizer
// stands elsewhere, as after a stop or a prepared file. failedSerial_ ends the attempts for a file
// whose player did not start; otherwise run() would retry without ever sleeping.
bool MidiRenderer::needsParkLocked() const
{
    return fileOpen_ && firstReady_ && !firstEnded_ && !feeding_ &&
           !(parked_ && playerSerial_ == firstSerial_) && synth_.loaded() &&
           failedSerial_ != firstSerial_;
}

void MidiRenderer::park(std::unique_lock<std::mutex> &lock)
{
    // The next play continues at once: the synthesizer is brought to the end of the open
    // file's first piece.
    const QByteArray midi = file_;
    const quint64 serial = firstSerial_;
    outsideLock(lock, [&] {
        if (startPlayer(midi)) {
            // The output is discarded; only the position it leaves counts.
            synth_.render(firstPieceFrames, false);
            parked_ = true;
            playerSerial_ = serial;
        } else {
            failedSerial_ = serial;
        }
    });
}

void MidiRenderer::sleep(std::unique_lock<std::mutex> &lock)
{
    idle_.notify_all();
    // While a song is fed, the wait is timed, so that the thread looks every lookMs whether enough
    // was consumed for another piece.
    if (feeding_)
        wake_.wait_for(lock, std::chrono::milliseconds(lookMs));
    else
        wake_.wait(lock);
}
