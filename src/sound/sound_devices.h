#pragma once

#include "sound_gate.h"

#include <QString>
#include <QtGlobal>

// Flags of a Wave cue.
inline constexpr quint32 SND_ASYNC = 1;   // return at once; cut off a Wave still playing
inline constexpr quint32 SND_NOSTOP = 16; // with SND_ASYNC: drop the cue while a Wave still plays

// The three sound devices the cues use: the beep, the Wave player and the one MIDI device
// ("midifile"). Every call returns at once; none reports a result. The real implementation plays
// through SDL2_mixer and FluidSynth; tests use the recording fake.
class SoundDevices
{
public:
    virtual ~SoundDevices() = default;

    // A file has been chosen for a cue (and passed the gate): decode it now, so that its cue
    // only starts what is ready. Returns the reason when the file turned out unplayable right
    // away (the Wave reader refused it); empty when it is ready or still being decoded.
    virtual QString prepareSound(const QString &path, SoundFileKind kind) = 0;

    virtual void beep() = 0;
    // Plays a Wave file with SND_ASYNC (slot 0) or SND_ASYNC | SND_NOSTOP (slots 1 to 4).
    virtual void playWave(const QString &path, quint32 flags) = 0;

    // The MIDI device. The path is data (the platform's own file name), never part of a command.
    virtual void midiOpen(const QString &path) = 0; // open the file as "midifile"
    virtual void midiPlay() = 0;                    // "play midifile": from the beginning
    virtual void midiStop() = 0;                    // "stop midifile": silence, stay open
    virtual void midiClose() = 0;                   // "close midifile": release

    // The next cue is due at this boundary (milliseconds on the program's clock): the devices
    // must be ready to sound by then. Devices that are always ready ignore it.
    virtual void prepareFor(qint64 boundaryMs) { Q_UNUSED(boundaryMs); }

    // Cues handed over ahead. Where the output writes ahead of the speaker and knows when each
    // frame will be heard, a cue handed over this long before its boundary sounds exactly on it
    // (0: the devices cannot, and cues are played at their boundaries).
    virtual qint64 cueLeadMs() const { return 0; }
    // The sound calls up to endCueAhead() belong to the cue of this boundary and are placed on
    // it. False, with nothing changed, when that moment can no longer be placed exactly (too
    // close, or the output not flowing yet): the cue is then played at its boundary.
    virtual bool beginCueAhead(qint64 boundaryMs)
    {
        Q_UNUSED(boundaryMs);
        return false;
    }
    virtual void endCueAhead() {}
    // The cue placed on this boundary must not sound after all (the run ended before it): what
    // it started is taken back, what it cut off or stopped sounds on.
    virtual void withdrawCueAhead(qint64 boundaryMs) { Q_UNUSED(boundaryMs); }
};
