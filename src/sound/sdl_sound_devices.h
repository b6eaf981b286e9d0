#pragma once

#include "sound_devices.h"

#include <QString>
#include <functional>
#include <memory>

// The real sound devices: one SDL2_mixer output (48000 Hz, stereo, signed 16-bit, 480-frame
// buffers) with a channel for the beep tone and one for Wave cues, and one long-lived FluidSynth
// synthesizer rendered into the same mix for MIDI cues.
class SdlSoundDevices final : public SoundDevices
{
public:
    SdlSoundDevices();
    ~SdlSoundDevices() override;

    // Opens the audio output. On failure returns false with the reason in whyNot; the devices
    // then stay silent and beep() calls the fallback.
    bool open(QString *whyNot = nullptr);
    bool isOpen() const;
    // Called by beep() while no output is open (the desktop's bell).
    void setBeepFallback(std::function<void()> fallback);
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

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
