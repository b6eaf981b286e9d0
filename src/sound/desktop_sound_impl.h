#pragma once

// The inside of the desktop sound devices, shared by the façade's calls
// (desktop_sound_devices.cpp) and the output's opening, closing and loss
// (desktop_sound_output.cpp). Only those two files include it.

#include "desktop_sound_devices.h"

#include "decode_worker.h"
#include "engine/clock.h"
#include "flow_monitor.h"
#include "interface_mailbox.h"
#include "midi_renderer.h"
#include "mixer.h"
#include "output_lifecycle.h"
#include "pulse_output.h"
#include "sdl_output.h"
#include "serial_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace desktop_sound {

// How long before the next opening a sound server's output stays open (see opened()).
inline constexpr qint64 serverHoldMs = 1000;
// A cue this soon after an open failed goes straight to the bell.
inline constexpr qint64 retryMs = 1000;
// How long the start-up check waits for the sound to flow, to learn the pause of this output.
inline constexpr int checkFlowMs = 3000;

// SDL's own drivers that go through a desktop sound server, and every driver of the project's
// own (they all speak to one).
inline bool goesThroughServer(const QString &name)
{
    if (!name.startsWith(QLatin1String("SDL")))
        return true;
    return name == QLatin1String("SDL pulseaudio") || name == QLatin1String("SDL pipewire");
}

inline double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace desktop_sound

// Threads: the interface thread owns every field that is not said otherwise. The worker runs
// the driver's open and close; the driver's thread calls mix() and the OutputEvents; the
// renderer's thread tells a song's end; what they report comes through the mailbox. flowMutex
// guards pausesMs, openRequests and stopWaiting; checkMutex guards check; observerMutex guards
// postMixObserver; lost, flowing and orphaned are atomics any thread sets.
struct DesktopSoundDevices::Impl final : public AudioOutput, public OutputEvents, public MixSource
{
    enum class MidiFile { Closed, Loaded, Unplayable };
    // The output as the interface thread sees it; only that thread changes it. The worker's
    // jobs run in the order they were posted, so a close and the open after it never cross.
    enum class Output { Closed, Opening, Open, Closing };

    Impl(const Clock *c, std::unique_ptr<OutputDriver> out)
        : clock(c ? c : &ownClock), lifecycle(*clock, *this), ownDriver(std::move(out)),
          driver(ownDriver.get())
    {
    }
    ~Impl() override
    {
        if (driver)
            driver.load()->close();
    }

    // The driver, chosen by the worker's first job (asking a sound server whether it answers
    // may take a while). The interface thread uses it only while the output is open, after the
    // worker's report of the open.
    OutputDriver &chosenDriver()
    {
        if (!driver) {
            ownDriver = makeOutputDriver();
            driver = ownDriver.get();
        }
        return *driver;
    }
    OutputDriver *out() const { return driver.load(); }

    SystemClock ownClock;
    const Clock *clock;
    OutputLifecycle lifecycle;
    InterfaceMailbox mailbox; // what the other threads report, for the interface thread
    std::unique_ptr<OutputDriver> ownDriver;
    std::atomic<OutputDriver *> driver;
    Mixer mixer;
    FlowMonitor flow;
    SerialWorker worker{&SdlOutput::releaseThread};
    // Every file is gated and decoded when it is chosen, so a cue only starts what is ready.
    DecodeWorker decoder;

    Output output = Output::Closed;
    bool onServer = false;
    std::vector<std::function<void(qint64 at)>> waiting; // sounds that wait for the output
    qint64 failedAtMs = -1;                              // when the last open failed
    bool told = false;
    std::vector<double> openMs;
    std::function<void(const QString &)> noOutputNotice;
    std::function<void()> beepFallback;

    std::mutex observerMutex;
    std::function<void(const qint16 *, int)> postMixObserver;
    std::atomic<bool> lost{false};     // the open output's device went away
    std::atomic<bool> flowing{false};  // the open output's sound flows
    std::atomic<bool> orphaned{false}; // left to the worker: report nothing back

    std::mutex flowMutex;
    std::condition_variable flowed;
    std::vector<qint64> pausesMs; // measured at the opens, until the interface thread takes them
    int openRequests = 0;         // a sound wants the output: the start-up check gives way
    bool stopWaiting = false;     // the devices end: the start-up check gives way

    struct Check
    {
        bool started = false;
        bool finished = false;
        bool ok = false;
        bool taken = false; // waitForCheck gave the result to its caller
        QString why;
        double ms = 0;
    };
    std::mutex checkMutex;
    std::condition_variable checkDone;
    Check check;

    // The frame the cue handed over ahead is placed on, between beginCueAhead and endCueAhead
    // (-1 outside: sounds start at the driver's nowFrame()); the last such cue's boundary and
    // frame, for its withdrawal.
    qint64 aheadFrame = -1;
    qint64 placedBoundaryMs = -1;
    qint64 placedFrame = -1;
    // Where a sound made now starts.
    qint64 startFrame() const { return aheadFrame >= 0 ? aheadFrame : out()->nowFrame(); }

    MidiFile midiFile = MidiFile::Closed;
    std::shared_ptr<StreamedSound> song; // the MIDI device's song that plays now
    // Last, so it is gone before what its thread reports to.
    MidiRenderer renderer{[this](const std::shared_ptr<StreamedSound> &ended) {
                              if (orphaned)
                                  return;
                              mailbox.post([this, ended] { songEnded(ended); });
                          },
                          [this](const std::shared_ptr<StreamedSound> &arrived) {
                              if (orphaned)
                                  return;
                              mailbox.post([this, arrived] { songArrived(arrived); });
                          }};

    // MixSource, on the driver's thread.
    void mix(qint64 from, qint16 *out, int frames) override
    {
        mixer.mix(from, out, frames);
        std::lock_guard lock(observerMutex);
        if (postMixObserver)
            postMixObserver(out, frames * 2);
    }
    qint64 endFrame() const override { return mixer.endFrame(); }

    // OutputEvents, on the driver's thread or the worker.
    void outputFlowing(qint64 afterOpenMs) override
    {
        flowing = true;
        std::lock_guard lock(flowMutex);
        pausesMs.push_back(afterOpenMs);
        flowed.notify_all();
    }
    void outputLost(const QString &why) override
    {
        std::fprintf(stderr, "zenrik: the audio output was lost: %s\n", qPrintable(why));
        lost = true;
        if (orphaned)
            return;
        mailbox.post([this] { lifecycle.update(); });
    }

    // On the interface thread.
    void requestOpen();
    void opened(bool ok, const QString &why, double ms);
    void checked(bool ok, const QString &why, double ms);
    void failed(const QString &why);
    void whenOpen(std::function<void(qint64 at)> sound);
    void songEnded(const std::shared_ptr<StreamedSound> &ended);
    void songArrived(const std::shared_ptr<StreamedSound> &arrived);
    void bell();
    void takePauses();

    // AudioOutput, for the lifecycle.
    void openOutput() override { requestOpen(); }
    void closeOutput() override;
    bool outputOpen() const override { return output == Output::Open || output == Output::Opening; }
    qint64 msUntilSilent() const override;
    bool outputLost() const override;
};
