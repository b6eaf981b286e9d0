#pragma once

// The contract between the sound devices and the thing that carries their mix to a speaker: a
// libpulse stream on the desktop's sound server, or an SDL2 audio device (ALSA, native
// PipeWire, and the dummy and disk drivers the tests use). A driver is only its device: the
// voices, their rules and the decision when to open and close live in the devices above it.
//
// Time is counted on the mix's timeline: frames of 48000 Hz stereo signed 16-bit. The timeline
// only moves forward: it advances with the device while a driver is open, stands still while it
// is closed, and an open continues from where the last close left it. Sounds that wait for an
// open are placed at nowFrame() once it has opened.
//
// Threads:
// - open() and close() run on the devices' serial worker, one after the other, never at the
//   same time; every other call may come while they run.
// - nowFrame(), rewrite() and the queries run on the interface thread.
// - MixSource::mix() is called on the driver's own thread (SDL's audio thread, libpulse's
//   main loop thread), never from inside open(), close() or rewrite() with a driver lock held
//   that the interface thread could be waiting for.
// - OutputEvents are called on the driver's own thread or the worker; the receiver hands them
//   on to the interface thread itself.
// Each implementation says in its own header which lock guards which of its fields.

#include <QString>
#include <QtGlobal>

// Where a driver takes its sound from.
class MixSource
{
public:
    virtual ~MixSource() = default;
    // Writes the mix of the frames [from, from + frames) into out (interleaved stereo, signed
    // 16-bit; out is overwritten, not added to). Mixing a range again gives the same samples
    // unless a cue changed them in the meantime, so a driver may write ahead and write again.
    virtual void mix(qint64 from, qint16 *out, int frames) = 0;
    // The first frame from which nothing sounds any more as things stand; -1 while something
    // plays whose end is not known yet (a song still being rendered).
    virtual qint64 endFrame() const = 0;
};

// What a driver tells the devices while it is open.
class OutputEvents
{
public:
    virtual ~OutputEvents() = default;
    // The sound started to flow this many milliseconds after the open finished (a sound
    // server's suspended sink may take seconds to wake). Once per open.
    virtual void outputFlowing(qint64 afterOpenMs) = 0;
    // The device or the server went away, or the stream stalled for good, while open. The
    // driver is then closed by the devices (close() is still called).
    virtual void outputLost(const QString &why) = 0;
};

class OutputDriver
{
public:
    virtual ~OutputDriver() = default;

    // "PulseAudio", "PulseAudio (on PipeWire 0.3.65)", "SDL pulseaudio", "SDL disk", ... For
    // people and logs only: what a driver can do is told by the calls below.
    virtual QString name() const = 0;

    // What the driver is like, known once it was opened (the devices ask after each open).
    // It mixes each buffer just as the device takes it (SDL), instead of writing ahead of it
    // and writing again on rewrite(); the mixer then places a change after what was mixed.
    virtual bool mixesJustInTime() const { return false; }
    // It goes through a desktop sound server, whose stream may take a second or more to close
    // after its sink woke and a few seconds to start flowing: the output is then held open
    // between cues one second apart and given longer before it counts as stalled. True unless
    // the driver speaks to the device itself (SDL on ALSA, its dummy and disk drivers).
    virtual bool goesThroughServer() const { return true; }

    // Worker. Opens the stream or device and starts reading source from the timeline frame
    // that is now (nowFrame() right after the open returns). Returns false with the reason.
    virtual bool open(MixSource &source, OutputEvents &events, QString *whyNot) = 0;
    // Worker. Stops reading and releases the stream or device; returns within about half a
    // second whatever the server does.
    virtual void close() = 0;

    // The earliest timeline frame whose sound a change made now can still reach: new sound
    // placed there is heard soonest. Only meaningful while open.
    virtual qint64 nowFrame() const = 0;
    // The mix changed from frame `from` on (a cue started, a Wave was cut off or dropped): what
    // the driver has written ahead of the device from there on must be mixed and written again.
    // A driver that mixes just in time (SDL) has nothing to do.
    virtual void rewrite(qint64 from) = 0;
    // Milliseconds from now until the sound of timeline frame `frame` has left the speaker,
    // the device's and the server's latency included; 0 when it has already.
    virtual qint64 msUntilPlayed(qint64 frame) const = 0;

    // Sound placed ahead on the moment it is heard. A driver that writes ahead of a device
    // whose clock it knows can place a sound on the frame that will be heard at a given moment,
    // if it has the sound this long before that moment; 0 when it cannot (it mixes just in time,
    // or its server's clock is not exact enough). Known once the driver was chosen, open or not.
    virtual qint64 placeAheadMs() const { return 0; }
    // While open: the timeline frame heard `us` microseconds from now, when a sound placed there
    // now is sure to be written before the device reads it; -1 otherwise (too close, the sound
    // not flowing yet, or a driver that cannot place ahead).
    virtual qint64 frameHeardIn(qint64 us) const
    {
        Q_UNUSED(us);
        return -1;
    }
};
