#pragma once

#include "sound_devices.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class Clock;

// The real sound devices: an SDL2_mixer output (48000 Hz, stereo, signed 16-bit, 480-frame
// buffers) with a channel for the beep tone and one for Wave cues, and one long-lived FluidSynth
// synthesizer rendered into the same mix for MIDI cues.
//
// The output is open only while something sounds or is about to: prepareFor() opens it a lead
// time before a cue's boundary and it closes itself once everything is silent. Opening and
// closing run on a worker thread of their own, so a slow or hanging sound server never holds up
// the interface thread; a cue that comes while the output is still opening plays as soon as it is
// open. A cue that finds no output at all goes to the fallback (the desktop's bell).
class SdlSoundDevices final : public SoundDevices
{
public:
    // The clock prepareFor's boundaries are on; nullptr for a system clock of the devices' own.
    explicit SdlSoundDevices(const Clock *clock = nullptr);
    // Waits at most half a second for the audio side to finish.
    ~SdlSoundDevices() override;

    // The start-up check: opens the audio output and closes it again. On failure returns false
    // with the reason in whyNot; the user has then been told, and cues go to the fallback until
    // an output can be opened.
    bool open(QString *whyNot = nullptr);
    // The output is open now (opened for a sound and not yet closed).
    bool isOpen() const;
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
    // Called once per run, the first time a cue finds that no output can be opened (unless the
    // start-up check already failed), with the reason.
    void setNoOutputNotice(std::function<void(const QString &why)> notice);
    // Called on the audio thread after each mix with the samples about to be played
    // (interleaved stereo, signed 16-bit), for measurements. Pass nullptr to remove.
    void setPostMixObserver(std::function<void(const qint16 *samples, int count)> observer);

    QString prepareSound(const QString &path, SoundFileKind kind) override;
    // Returns when every file handed to prepareSound is decoded (tests, the fuzzer).
    void waitUntilPrepared();

    void beep() override;
    void playWave(const QString &path, quint32 flags) override;
    void midiOpen(const QString &path) override;
    void midiPlay() override;
    void midiStop() override;
    void midiClose() override;
    void prepareFor(qint64 boundaryMs) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
