#pragma once

#include "flow_monitor.h"
#include "output_driver.h"

#include <QString>
#include <atomic>
#include <mutex>

struct SdlApi;

// The output on plain SDL2 audio: ALSA, native PipeWire, SDL's PulseAudio backend, and the
// dummy and disk drivers the tests use. SDL's audio thread pulls 480 frames at a time from the
// source, just in time, so a change of the mix needs no rewrite (the mixer places a change
// after what it has mixed, see Mixer::setJustInTime). SDL_AUDIODRIVER, when set,
// chooses SDL's driver; otherwise PipeWire's own protocol, then PulseAudio, then the card.
//
// Threads: open() and close() on the devices' worker; the callback on SDL's audio thread;
// name(), goesThroughServer(), nowFrame() and msUntilPlayed() on any thread. nameMutex_ guards
// name_ and onServer_; frame_ is written by the audio thread alone; sdl_, source_, events_,
// device_, meter_ and lostTold_ are set by open() and handed to the audio thread with started_
// (release, acquired by each callback), and handed back with callbacks_ (released by each
// callback, acquired by close() once SDL has stopped its thread), so the hand-over is plain to
// see (also to ThreadSanitizer, which does not see inside SDL).
class SdlOutput final : public OutputDriver
{
public:
    // Frames of each buffer SDL's thread asks for.
    static constexpr int bufferFrames = 480;
    // What SDL and a sound server still hold of the mix after it left the callback: three
    // buffers, as measured on PulseAudio and PipeWire.
    static constexpr qint64 heldFrames = 3 * bufferFrames;

    SdlOutput() = default;
    ~SdlOutput() override;

    QString name() const override;
    bool mixesJustInTime() const override { return true; }
    // Whether SDL's driver of the last open is one of its sound server clients (PulseAudio,
    // PipeWire).
    bool goesThroughServer() const override;
    bool open(MixSource &source, OutputEvents &events, QString *whyNot) override;
    void close() override;
    qint64 nowFrame() const override { return frame_.load(std::memory_order_acquire); }
    void rewrite(qint64) override {}
    qint64 msUntilPlayed(qint64 frame) const override;

    // On a thread that called SDL as it ends: frees what SDL keeps for it.
    static void releaseThread();

private:
    static void callback(void *self, unsigned char *stream, int len);

    mutable std::mutex nameMutex_;
    QString name_ = QStringLiteral("SDL");
    bool onServer_ = false;
    std::atomic<qint64> frame_{0};
    const SdlApi *sdl_ = nullptr; // the library, held from open() to close()
    MixSource *source_ = nullptr;
    OutputEvents *events_ = nullptr;
    unsigned int device_ = 0;
    FlowMeter meter_;
    bool lostTold_ = false;
    std::atomic<bool> started_{false};
    std::atomic<quint64> callbacks_{0};
};
