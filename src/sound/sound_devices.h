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
    // away (SDL's Wave reader refused it); empty when it is ready or still being decoded.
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
};
