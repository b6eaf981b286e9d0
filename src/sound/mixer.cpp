/*
 * Adds beeps, Waves and songs into one stereo output, each held as a voice with a start frame and
 * an optional cut. Cue calls only add voices or set cuts; mix() later works out from those marks
 * which frames of each voice fall in the range asked for. Sound that arrives in pieces is read
 * through StreamedSound, whose positions count from its own first frame, so the mixer subtracts
 * the voice's start. Mixer calls take the mixer's lock first and a stream's lock inside it; a
 * stream never calls the mixer, which keeps that order one-way.
 */
#include "mixer.h"

#include <algorithm>

void StreamedSound::append(Pcm piece)
{
    // A null entry in pieces_ marks a piece that was let go, so a null piece must not get in here.
    if (!piece || piece->empty())
        return;
    std::lock_guard lock(mutex_);
    starts_.push_back(rendered_);
    rendered_ += qint64(piece->size() / 2);
    pieces_.push_back(std::move(piece));
}

void StreamedSound::finish(bool failed)
{
    std::lock_guard lock(mutex_);
    end_ = rendered_;
    failed_ = failed;
}

void StreamedSound::dropBefore(qint64 frame)
{
    std::lock_guard lock(mutex_);
    // Only the pointer is reset: the entry stays, so pieces_ and starts_ keep matching indexes and
    // later pieces keep their positions.
    for (size_t i = 1; i < pieces_.size(); ++i) {
        if (pieces_[i] && starts_[i] + qint64(pieces_[i]->size() / 2) < frame)
            pieces_[i].reset();
    }
}

qint64 StreamedSound::renderedFrames() const
{
    std::lock_guard lock(mutex_);
    return rendered_;
}

qint64 StreamedSound::heldFrames() const
{
    std::lock_guard lock(mutex_);
    qint64 held = 0;
    for (const Pcm &piece : pieces_) {
        if (piece)
            held += qint64(piece->size() / 2);
    }
    return held;
}

qint64 StreamedSound::endFrames() const
{
    std::lock_guard lock(mutex_);
    return end_;
}

bool StreamedSound::failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

void StreamedSound::addTo(qint64 from, int frames, int *acc)
{
    const qint64 to = from + frames;
    qint64 seen = consumed_.load(std::memory_order_relaxed);
    // Moves forward only, so mixing an earlier range again does not pull it back. Frames asked for
    // but not rendered yet count as taken too.
    if (to > seen)
        consumed_.store(to, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    // The first piece that reaches past from, then on.
    auto it = std::upper_bound(starts_.begin(), starts_.end(), from);
    // Steps back to the last piece starting at or before from: with starts 0 and 96000, from
    // 100000 gives piece 1. If that piece ends before from, b falls below a and the copy loop does
    // not run.
    size_t i = it == starts_.begin() ? 0 : size_t(it - starts_.begin()) - 1;
    for (; i < pieces_.size() && starts_[i] < to; ++i) {
        if (!pieces_[i])
            continue;
        const qint64 pieceStart = starts_[i];
        const qint64 pieceEnd = pieceStart + qint64(pieces_[i]->size() / 2);
        const qint64 a = std::max(from, pieceStart);
        const qint64 b = std::min(to, pieceEnd);
        const qint16 *src = pieces_[i]->data() + (a - pieceStart) * 2;
        int *dst = acc + (a - from) * 2;
        for (qint64 k = 0; k < (b - a) * 2; ++k)
            dst[k] += src[k];
    }
}

qint64 Mixer::Voice::end() const
{
    if (waitsForSound && song->endFrames() < 0)
        return cut;
    qint64 length = -1;
    if (pcm)
        length = qint64(pcm->size() / 2);
    else if (song)
        length = song->endFrames();
    if (length < 0)
        return cut;
    // The earlier of cut and natural end: start 1000 and length 500 end at 1500, or at 1200 with a
    // cut there.
    return cut >= 0 ? std::min(cut, start + length) : start + length;
}

void Mixer::cutSlotLocked(Slot slot, qint64 at)
{
    for (Voice &v : voices_) {
        if (v.slot != slot)
            continue;
        // A voice already over by this frame is left alone; overwriting an earlier cut with a
        // later one would let it sound again.
        const qint64 end = v.end();
        if (end >= 0 && end <= at)
            continue;
        // A voice placed at or after the cut never sounds.
        v.cut = std::max(v.start, at);
    }
}

void Mixer::setJustInTime(bool on)
{
    std::lock_guard lock(mutex_);
    justInTime_ = on;
}

qint64 Mixer::placeLocked(qint64 at) const
{
    return justInTime_ ? std::max(at, mixedUntil_) : at;
}

void Mixer::beep(qint64 at)
{
    std::lock_guard lock(mutex_);
    at = placeLocked(at);
    cutSlotLocked(Slot::Beep, at);
    static const Pcm tone = std::make_shared<const std::vector<qint16>>(beepTone());
    voices_.push_back({Slot::Beep, at, -1, tone, nullptr});
}

bool Mixer::wavePlayingLocked(qint64 at) const
{
    return std::any_of(voices_.begin(), voices_.end(), [at](const Voice &v) {
        const qint64 end = v.end(); // -1: a streamed Wave whose length is not known yet
        return v.slot == Slot::Wave && v.start <= at && (end < 0 || at < end);
    });
}

bool Mixer::wavePlaying(qint64 at) const
{
    std::lock_guard lock(mutex_);
    return wavePlayingLocked(placeLocked(at));
}

bool Mixer::playWave(qint64 at, Pcm pcm, bool noStop)
{
    std::lock_guard lock(mutex_);
    at = placeLocked(at);
    // Refused before anything is cut, so the playing Wave is untouched. Without a refusal, a null
    // or empty pcm still silences the slot and returns true.
    if (noStop && wavePlayingLocked(at))
        return false;
    cutSlotLocked(Slot::Wave, at);
    if (pcm && !pcm->empty())
        voices_.push_back({Slot::Wave, at, -1, std::move(pcm), nullptr});
    return true;
}

bool Mixer::playWave(qint64 at, std::shared_ptr<StreamedSound> stream, bool noStop)
{
    std::lock_guard lock(mutex_);
    at = placeLocked(at);
    if (noStop && wavePlayingLocked(at))
        return false;
    cutSlotLocked(Slot::Wave, at);
    if (stream && (stream->renderedFrames() > 0 || stream->endFrames() < 0))
        voices_.push_back({Slot::Wave, at, -1, nullptr, std::move(stream)});
    return true;
}

void Mixer::playSong(qint64 at, std::shared_ptr<StreamedSound> song)
{
    std::lock_guard lock(mutex_);
    at = placeLocked(at);
    cutSlotLocked(Slot::Song, at);
    if (song) {
        // Read before the song is moved into the voice, after which the pointer is empty.
        const bool waits = song->renderedFrames() == 0 && song->endFrames() < 0;
        voices_.push_back({Slot::Song, at, -1, nullptr, std::move(song), waits});
    }
}

void Mixer::stopSong(qint64 at)
{
    std::lock_guard lock(mutex_);
    at = placeLocked(at);
    cutSlotLocked(Slot::Song, at);
}

bool Mixer::songPlaying(qint64 at) const
{
    std::lock_guard lock(mutex_);
    // There is no check of the start, so a song placed later counts, as does one whose length is
    // unknown.
    return std::any_of(voices_.begin(), voices_.end(), [at](const Voice &v) {
        const qint64 end = v.end();
        return v.slot == Slot::Song && (end < 0 || at < end);
    });
}

void Mixer::withdrawFrom(qint64 at)
{
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [at](const Voice &v) { return v.start >= at; });
    for (Voice &v : voices_) {
        // A voice cut to make room for a withdrawn one gets its full length back; cuts before this
        // frame stay.
        if (v.cut >= at)
            v.cut = -1;
    }
}

void Mixer::stopAll(qint64 at)
{
    std::lock_guard lock(mutex_);
    for (Slot slot : {Slot::Beep, Slot::Wave, Slot::Song})
        cutSlotLocked(slot, at);
}

void Mixer::mix(qint64 from, qint16 *out, int frames)
{
    std::lock_guard lock(mutex_);
    scratch_.assign(size_t(frames) * 2, 0);
    const qint64 to = from + frames;
    for (Voice &v : voices_) {
        if (v.waitsForSound) {
            const bool nothingYet = v.song->renderedFrames() == 0 && v.song->endFrames() < 0;
            // A song cut at or before the frame where it could start stays silent.
            if (nothingYet || (v.cut >= 0 && v.cut <= std::max(from, v.start)))
                continue;
            // Fixed once: a song placed at 1000 and first found ready by a mix from 4800 starts at
            // 4800, and mixing that range again finds it in the same place.
            v.start = std::max(v.start, from);
            v.waitsForSound = false;
        }
        const qint64 end = v.end();
        const qint64 a = std::max(from, v.start);
        const qint64 b = end < 0 ? to : std::min(to, end);
        if (a >= b)
            continue;
        int *dst = scratch_.data() + (a - from) * 2;
        if (v.pcm) {
            const qint16 *src = v.pcm->data() + (a - v.start) * 2;
            for (qint64 k = 0; k < (b - a) * 2; ++k)
                dst[k] += src[k];
        } else if (v.song) {
            v.song->addTo(a - v.start, int(b - a), dst);
        }
    }
    // Sums are kept as int and limited only here: 30000 + 10000 gives 32767 instead of wrapping.
    for (size_t k = 0; k < scratch_.size(); ++k)
        out[k] = qint16(std::clamp(scratch_[k], -32768, 32767));
    highestFrom_ = std::max(highestFrom_, from);
    mixedUntil_ = std::max(mixedUntil_, to);
    std::erase_if(voices_, [this](const Voice &v) {
        const qint64 end = v.end();
        // Measured from the highest range start so far, so going back to mix earlier frames does
        // not change what is kept. A voice with no known end stays.
        return end >= 0 && end + keptFrames < highestFrom_;
    });
}

qint64 Mixer::endFrame() const
{
    std::lock_guard lock(mutex_);
    qint64 last = 0;
    for (const Voice &v : voices_) {
        const qint64 end = v.end();
        if (end < 0)
            return -1;
        last = std::max(last, end);
    }
    return last;
}
