#pragma once

#include "engine/clock.h"
#include "flow_monitor.h"
#include "interface_mailbox.h"
#include "mixer.h"
#include "output_driver.h"
#include "output_lifecycle.h"
#include "serial_worker.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The audio output as the sound devices keep it: the mixer carried to a speaker by one output
// driver, opened on a worker a lead before a cue and closed when the last sound has played
// (OutputLifecycle decides when), opened again after a loss. It keeps the sounds that wait for
// an open, runs the start-up check, and places a cue handed over ahead on the frame heard at its
// boundary. It is the driver's mix source and event sink.
//
// Threads: every public call but the MixSource and OutputEvents ones comes from the interface
// thread. The worker runs the driver's opens and closes and the start-up check; the driver's
// thread calls mix() and the OutputEvents; what the worker and the driver report reaches the
// interface thread through the mailbox. Each group of fields below says who owns it.
class OutputSession final : public AudioOutput, public OutputEvents, public MixSource
{
public:
    // How long before the next opening an output through a sound server stays open.
    static constexpr qint64 serverHoldMs = 1000;
    // A sound this soon after an open failed goes straight to the bell.
    static constexpr qint64 retryMs = 1000;
    // How long the start-up check waits for the sound to flow, to learn the pause of this output.
    static constexpr int checkFlowMs = 3000;

    // clock: nullptr for a system clock of the session's own; driver: nullptr for
    // makeOutputDriver()'s, chosen by the worker's first open.
    OutputSession(const Clock *clock, std::unique_ptr<OutputDriver> driver);
    ~OutputSession() override;
    OutputSession(const OutputSession &) = delete;
    OutputSession &operator=(const OutputSession &) = delete;

    // The start-up check, on the worker: opens the output until the sound flows and closes it.
    void startCheck();
    bool waitForCheck(QString *whyNot, int timeoutMs);

    bool isOpen() const { return output_ == Output::Open; }
    // The driver's name once it was chosen, else empty.
    QString outputName() const;
    int openCount() const { return int(openMs_.size()); }
    std::vector<double> openDurationsMs() const { return openMs_; }
    qint64 openLeadMs();
    qint64 cueLeadMs() const;

    void setBeepFallback(std::function<void()> fallback) { beepFallback_ = std::move(fallback); }
    // Told once, when no output can be had at all: the start-up check failed, or the first open
    // failed before any output had opened. A failed open after an output has worked (a sound
    // server that restarts or stands still for a while) is no such news: it is said once on
    // standard error, the cue rings the bell, and the next cue tries again.
    void setNoOutputNotice(std::function<void(const QString &)> notice)
    {
        noOutputNotice_ = std::move(notice);
    }
    void setPostMixObserver(std::function<void(const qint16 *, int)> observer);
    // Told when the output closes while sound is still to play: the song is cut with it.
    void setSoundsCut(std::function<void()> cut) { soundsCut_ = std::move(cut); }

    void prepareFor(qint64 boundaryMs);
    bool beginCueAhead(qint64 boundaryMs);
    void endCueAhead() { aheadFrame_ = -1; }
    void withdrawCueAhead(qint64 boundaryMs);

    // Plays a sound on the mixer at the frame where a sound made now starts: at once while the
    // output is open, when it has opened otherwise; the bell when no output can be had.
    void play(std::function<void(qint64 at)> sound);
    void beep();
    Mixer &mixer() { return mixer_; }
    // The song stops where a sound made now would start.
    void stopSong();
    // Something that plays got more sound to play than was written ahead: mixed again from now.
    void soundArrived();
    // What plays changed its length: the close can be timed again.
    void soundChanged() { lifecycle_.update(); }
    // Hands a job from another thread to the interface thread, unless the session was left
    // to the worker.
    void report(std::function<void()> job);

    // The session ends: the check gives way, nothing is opened any more, the output closes. Then
    // finish() lets the worker finish for at most timeoutMs; false when it is stuck, and the
    // caller hands what it owns to the worker's last job with leaveToWorker().
    void beginEnd();
    bool finish(int timeoutMs) { return worker_.finish(timeoutMs); }
    void leaveToWorker(std::function<void()> last);

    // AudioOutput, for the lifecycle.
    void openOutput() override { requestOpen(); }
    void closeOutput() override;
    bool outputOpen() const override
    {
        return output_ == Output::Open || output_ == Output::Opening;
    }
    qint64 msUntilSilent() const override;
    void lookAtFlow() override;
    bool outputLost() const override;

    // MixSource, on the driver's thread.
    void mix(qint64 from, qint16 *out, int frames) override;
    qint64 endFrame() const override { return mixer_.endFrame(); }

    // OutputEvents, on the driver's thread or the worker.
    void outputFlowing(qint64 afterOpenMs) override;
    void outputLost(const QString &why) override;

private:
    // The output as the interface thread sees it; only that thread changes it. The worker's
    // jobs run in the order they were posted, so a close and the open after it never cross.
    enum class Output { Closed, Opening, Open, Closing };
    struct Check
    {
        bool started = false;
        bool finished = false;
        bool ok = false;
        bool taken = false; // waitForCheck gave the result to its caller
        QString why;
        double ms = 0;
    };

    // Worker.
    OutputDriver &chosenDriver();
    bool openDriver(QString *whyNot, double *ms);
    void runCheck(int requests);
    // Interface thread.
    OutputDriver *driver() const { return driver_.load(); }
    void requestOpen();
    void opened(bool ok, const QString &why, double ms);
    void checked(bool ok, const QString &why, double ms);
    void failed(const QString &why);
    void bell();
    void takePauses();
    qint64 startFrame() const { return aheadFrame_ >= 0 ? aheadFrame_ : driver()->nowFrame(); }

    // Set at construction.
    SystemClock ownClock_;
    const Clock *clock_;

    // The worker writes ownDriver_ and driver_ at its first open when no driver was given (asking
    // a sound server whether it answers may take a while); the interface thread reads driver_
    // and makes the driver's interface-thread calls, which may come while the worker opens or
    // closes it (output_driver.h).
    std::unique_ptr<OutputDriver> ownDriver_;
    std::atomic<OutputDriver *> driver_;

    // Thread-safe by themselves: the mixer is shared with the driver's thread (see mixer.h), the
    // mailbox takes posts from any thread.
    Mixer mixer_;
    InterfaceMailbox mailbox_;

    // Any thread: the open output's device went away; its sound flows; the session was left
    // to the worker and reports nothing back.
    std::atomic<bool> lost_{false};
    std::atomic<bool> flowing_{false};
    std::atomic<bool> orphaned_{false};

    // Interface thread.
    OutputLifecycle lifecycle_;
    FlowMonitor flow_;
    Output output_ = Output::Closed;
    bool onServer_ = false;                               // the open driver goes through a server
    bool stalled_ = false;                                // at the last look at the flow
    std::vector<std::function<void(qint64 at)>> waiting_; // sounds that wait for the output
    qint64 failedAtMs_ = -1;                              // when the last open failed
    bool hadOutput_ = false;                              // an open or the check succeeded
    bool told_ = false;                                   // the no-output notice was given
    bool saidFailure_ = false; // the failure since the last good open is on standard error
    std::vector<double> openMs_;
    std::function<void(const QString &)> noOutputNotice_;
    std::function<void()> beepFallback_;
    std::function<void()> soundsCut_;
    // The frame the cue handed over ahead is placed on, between beginCueAhead and endCueAhead
    // (-1 outside: sounds start at the driver's nowFrame()); the last such cue's boundary and
    // frame, for its withdrawal.
    qint64 aheadFrame_ = -1;
    qint64 placedBoundaryMs_ = -1;
    qint64 placedFrame_ = -1;

    // observerMutex_ guards postMixObserver_ (set on the interface thread, called on the
    // driver's).
    std::mutex observerMutex_;
    std::function<void(const qint16 *, int)> postMixObserver_;

    // flowMutex_ guards the three below; flowed_ tells the check waiting on the worker.
    std::mutex flowMutex_;
    std::condition_variable flowed_;
    std::vector<qint64> pausesMs_; // measured at the opens, until the interface thread takes them
    int openRequests_ = 0;         // a sound wants the output: the start-up check gives way
    bool stopWaiting_ = false;     // the session ends: the start-up check gives way

    // checkMutex_ guards check_ (the worker writes the result, the interface thread takes it);
    // checkDone_ tells waitForCheck.
    std::mutex checkMutex_;
    std::condition_variable checkDone_;
    Check check_;

    // Takes posts from the interface thread. Last, so its thread is gone before anything its
    // jobs use.
    SerialWorker worker_;
};
