#pragma once

#include "output_driver.h"
#include "sound_devices.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class Clock;

// The real sound devices: the project's mixer of ready sound (the beep, decoded Waves, songs the
// MIDI renderer renders ahead) carried to a speaker by an output driver (libpulse or SDL2).
//
// The output is open only while something sounds or is about to: prepareFor() opens it a lead
// time before a cue's boundary, and it closes when the last sound written to it has been played
// (one timer, armed from the mixer's end and the driver's latency). Opening and closing run on a
// worker thread of their own, so a slow or hanging sound server never holds up the interface
// thread; a cue that comes while the output is still opening plays as soon as it is open. A cue
// that finds no output at all goes to the fallback (the desktop's bell).
//
// The devices delegate: the output's session (output_session.h) keeps the output, the sounds
// waiting for it and the start-up check; the MIDI device (midi_device.h) the file and its song;
// the decode worker the files chosen for the cues.
//
// Threads: every public call comes from the interface thread. What the worker, the driver's
// thread and the renderer's thread report is handed on to it through the session's mailbox.
class DesktopSoundDevices final : public SoundDevices
{
public:
    // The clock prepareFor's boundaries are on (nullptr for a system clock of the devices' own),
    // and the output (nullptr for makeOutputDriver()'s in output_choice.h, chosen at the first
    // open).
    explicit DesktopSoundDevices(const Clock *clock = nullptr,
                                 std::unique_ptr<OutputDriver> driver = nullptr);
    // Waits at most half a second for the audio side to finish.
    ~DesktopSoundDevices() override;

    // The start-up check, on the worker: opens the output until the sound flows (to learn how
    // long that takes here) and closes it. Returns at once. When it fails, the user is told
    // through the no-output notice, and cues go to the fallback until an output can be opened.
    void startCheck();
    // Starts the check unless it was, and waits at most timeoutMs for it (tests, benchmarks);
    // false with the reason in whyNot when the output could not be opened in that time. The
    // notice is then left out: the caller was told.
    bool waitForCheck(QString *whyNot = nullptr, int timeoutMs = 5000);
    // The output is open now (opened for a sound and not yet closed).
    bool isOpen() const;
    // The output's name ("SDL disk", "SDL pulseaudio", ...), once it was opened.
    QString outputName() const;
    // How often the output has been opened (the start-up check included) and how long each
    // open took, in milliseconds.
    int openCount() const;
    std::vector<double> openDurationsMs() const;
    // How long before a cue's boundary the output is opened: the usual lead, longer where the
    // sound took a while to start flowing after the last opens (a sound server's sink that
    // wakes from suspend).
    qint64 openLeadMs() const;

    // Called by a cue while no output can be had (the desktop's bell).
    void setBeepFallback(std::function<void()> fallback);
    // Called once per run, the first time the start-up check or a cue finds that no output can
    // be opened, with the reason.
    void setNoOutputNotice(std::function<void(const QString &why)> notice);
    // Called on the driver's thread after each mix with the samples it is about to play
    // (interleaved stereo, signed 16-bit), for measurements. Pass nullptr to remove.
    void setPostMixObserver(std::function<void(const qint16 *samples, int count)> observer);

    QString prepareSound(const QString &path, SoundKind kind, const GatedFile &file) override;
    // Returns when every file handed to prepareSound is decoded and the MIDI device's song is
    // rendered as far as it is kept ahead (tests, benchmarks).
    void waitUntilPrepared();

    void beep() override;
    void playWave(const QString &path, quint32 flags) override;
    void midiOpen(const QString &path) override;
    void midiPlay() override;
    void midiStop() override;
    void midiClose() override;
    void prepareFor(qint64 boundaryMs) override;
    qint64 cueLeadMs() const override;
    bool beginCueAhead(qint64 boundaryMs) override;
    void endCueAhead() override;
    void withdrawCueAhead(qint64 boundaryMs) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
