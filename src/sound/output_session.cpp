#include "output_session.h"

#include "output_choice.h"
#include "sdl_output.h"

#include <chrono>
#include <cstdio>

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

OutputSession::OutputSession(const Clock *clock, std::unique_ptr<OutputDriver> driver)
    : clock_(clock ? clock : &ownClock_), ownDriver_(std::move(driver)), driver_(ownDriver_.get()),
      lifecycle_(*clock_, *this), worker_(&SdlOutput::releaseThread)
{
}

OutputSession::~OutputSession()
{
    if (OutputDriver *out = driver())
        out->close();
}

// The worker's side: the driver chosen, opened, and the start-up check.

OutputDriver &OutputSession::chosenDriver()
{
    if (!driver_) {
        ownDriver_ = makeOutputDriver();
        driver_ = ownDriver_.get();
    }
    return *driver_;
}

bool OutputSession::openDriver(QString *whyNot, double *ms)
{
    const auto start = std::chrono::steady_clock::now();
    lost_ = false;
    flowing_ = false;
    const bool ok = chosenDriver().open(*this, *this, whyNot);
    *ms = msSince(start);
    return ok;
}

void OutputSession::runCheck(int requests)
{
    QString why;
    double ms = 0;
    const bool ok = openDriver(&why, &ms);
    if (ok) {
        // Until the sound flows, to learn how long it takes on this output; a sink that has to
        // wake first holds it for a while, and the cues' opens are made that much earlier. A
        // sound that wants the output meanwhile goes first.
        {
            std::unique_lock flowLock(flowMutex_);
            flowed_.wait_for(flowLock, std::chrono::milliseconds(checkFlowMs), [&] {
                return stopWaiting_ || openRequests_ != requests || flowing_.load();
            });
        }
        driver()->close();
    }
    {
        std::lock_guard lock(checkMutex_);
        check_.finished = true;
        check_.ok = ok;
        check_.why = why;
        check_.ms = ms;
    }
    checkDone_.notify_all();
    report([this, ok, why, ms] { checked(ok, why, ms); });
}

void OutputSession::startCheck()
{
    {
        std::lock_guard lock(checkMutex_);
        if (check_.started)
            return;
        check_.started = true;
    }
    int requests = 0;
    {
        std::lock_guard lock(flowMutex_);
        requests = openRequests_;
    }
    // The check runs on the worker like every open, after any close still queued there.
    worker_.post([this, requests] { runCheck(requests); });
}

bool OutputSession::waitForCheck(QString *whyNot, int timeoutMs)
{
    startCheck();
    std::unique_lock lock(checkMutex_);
    const bool finished = checkDone_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                              [this] { return check_.finished; });
    if (check_.taken)
        return check_.ok; // handed on already
    if (finished && check_.ok) {
        check_.taken = true;
        const double ms = check_.ms;
        lock.unlock();
        openMs_.push_back(ms);
        hadOutput_ = true;
        return true;
    }
    const QString why =
        finished
            ? check_.why
            : QStringLiteral("the audio output did not open within %1 s").arg(timeoutMs / 1000);
    if (finished)
        check_.taken = true;
    lock.unlock();
    if (whyNot)
        *whyNot = why;
    // The caller was told.
    told_ = true;
    saidFailure_ = true;
    failedAtMs_ = clock_->nowMs();
    return false;
}

void OutputSession::checked(bool ok, const QString &why, double ms)
{
    {
        std::lock_guard lock(checkMutex_);
        if (check_.taken)
            return; // waitForCheck took it
        check_.taken = true;
    }
    if (ok) {
        openMs_.push_back(ms);
        hadOutput_ = true;
    } else if (output_ == Output::Closed) {
        failed(why);
    }
}

// The interface thread's side: opening, closing, and the sounds that wait for the output.

void OutputSession::requestOpen()
{
    if (output_ == Output::Open || output_ == Output::Opening)
        return;
    output_ = Output::Opening;
    {
        std::lock_guard lock(flowMutex_);
        ++openRequests_;
        flowed_.notify_all();
    }
    worker_.post([this] {
        QString why;
        double ms = 0;
        const bool ok = openDriver(&why, &ms);
        report([this, ok, why, ms] { opened(ok, why, ms); });
    });
}

void OutputSession::opened(bool ok, const QString &why, double ms)
{
    if (output_ != Output::Opening)
        return; // closed again before the open finished: a close job is already queued
    std::vector<std::function<void(qint64)>> sounds;
    sounds.swap(waiting_);
    if (ok) {
        OutputDriver *out = driver();
        openMs_.push_back(ms);
        output_ = Output::Open;
        onServer_ = out->goesThroughServer();
        mixer_.setJustInTime(out->mixesJustInTime());
        flow_.opened(clock_->nowMs());
        // A sound server's stream may hold its close for a second or more after the sink woke
        // (SDL's audio thread waits for the server to ask for more), and the next open would
        // wait behind it: there, a group of cues one second apart keeps the output open.
        lifecycle_.setHoldMs(onServer_ ? serverHoldMs : OutputLifecycle::defaultHoldMs);
        failedAtMs_ = -1;
        hadOutput_ = true;
        saidFailure_ = false;
        const qint64 at = out->nowFrame();
        for (auto &sound : sounds)
            sound(at);
        if (!sounds.empty())
            out->rewrite(at);
        lifecycle_.soundStarted();
        return;
    }
    output_ = Output::Closed;
    failed(why);
    // Every cue that waited still reaches the user, as the bell.
    if (!sounds.empty())
        bell();
}

void OutputSession::failed(const QString &why)
{
    failedAtMs_ = clock_->nowMs();
    if (!saidFailure_) {
        saidFailure_ = true;
        std::fprintf(stderr, "zenrik: no audio output: %s\n", qPrintable(why));
    }
    // An output that worked before comes back by itself, as a sound server restarted or woken
    // again does: the next cue tries it again, and the user is not told that it cannot sound.
    if (hadOutput_ || told_)
        return;
    told_ = true;
    if (noOutputNotice_)
        noOutputNotice_(why);
}

void OutputSession::closeOutput()
{
    if (output_ == Output::Closed || output_ == Output::Closing)
        return;
    if (output_ == Output::Open) {
        // What is still to sound is cut: the output closes because everything has been played,
        // or because it was lost.
        mixer_.stopAll(driver()->nowFrame());
        if (soundsCut_)
            soundsCut_();
    }
    output_ = Output::Closing;
    worker_.post([this] {
        driver()->close();
        report([this] {
            if (output_ == Output::Closing)
                output_ = Output::Closed;
        });
    });
}

qint64 OutputSession::msUntilSilent() const
{
    if (output_ != Output::Open)
        return output_ == Output::Opening ? -1 : 0;
    if (!waiting_.empty())
        return -1;
    const qint64 end = mixer_.endFrame();
    return end < 0 ? -1 : driver()->msUntilPlayed(end);
}

void OutputSession::lookAtFlow()
{
    stalled_ = false;
    if (output_ != Output::Open || lost_)
        return;
    if (msUntilSilent() == 0)
        flow_.idle(clock_->nowMs(), driver()->nowFrame());
    else
        stalled_ = flow_.stalled(clock_->nowMs(), driver()->nowFrame(), flowing_, onServer_);
}

bool OutputSession::outputLost() const
{
    return output_ == Output::Open && (lost_ || stalled_);
}

void OutputSession::takePauses()
{
    std::vector<qint64> taken;
    {
        std::lock_guard lock(flowMutex_);
        taken.swap(pausesMs_);
    }
    if (taken.empty())
        return;
    for (qint64 ms : taken)
        flow_.flowed(ms);
    lifecycle_.setLeadMs(OutputLifecycle::defaultLeadMs + flow_.warmUpLeadMs());
}

void OutputSession::play(std::function<void(qint64 at)> sound)
{
    if (output_ == Output::Open) {
        lookAtFlow();
        if (outputLost())
            closeOutput(); // and opened again below
    }
    if (output_ == Output::Open) {
        const qint64 at = startFrame();
        sound(at);
        driver()->rewrite(at);
        lifecycle_.soundStarted(aheadFrame_ >= 0 ? placedBoundaryMs_ : -1);
        return;
    }
    if (output_ == Output::Closed && failedAtMs_ >= 0 && clock_->nowMs() - failedAtMs_ < retryMs) {
        bell();
        return;
    }
    waiting_.push_back(std::move(sound));
    requestOpen();
    lifecycle_.soundStarted();
}

void OutputSession::beep()
{
    play([this](qint64 at) { mixer_.beep(at); });
}

void OutputSession::stopSong()
{
    if (output_ != Output::Open)
        return;
    const qint64 at = startFrame();
    mixer_.stopSong(at);
    driver()->rewrite(at);
    lifecycle_.update();
}

void OutputSession::soundArrived()
{
    // An output that wrote ahead without the new sound mixes again from now, or it would start
    // only where the output next asks for more.
    if (output_ != Output::Open)
        return;
    driver()->rewrite(driver()->nowFrame());
    lifecycle_.update();
}

void OutputSession::bell()
{
    if (beepFallback_)
        beepFallback_();
}

void OutputSession::report(std::function<void()> job)
{
    if (orphaned_)
        return;
    mailbox_.post(std::move(job));
}

// The façade's queries and the cues placed ahead.

QString OutputSession::outputName() const
{
    OutputDriver *out = driver();
    return out ? out->name() : QString();
}

qint64 OutputSession::openLeadMs()
{
    takePauses();
    return lifecycle_.leadMs();
}

qint64 OutputSession::cueLeadMs() const
{
    const OutputDriver *out = driver();
    return out ? out->placeAheadMs() : 0;
}

void OutputSession::setPostMixObserver(std::function<void(const qint16 *, int)> observer)
{
    std::lock_guard lock(observerMutex_);
    postMixObserver_ = std::move(observer);
}

void OutputSession::prepareFor(qint64 boundaryMs)
{
    takePauses();
    lifecycle_.cueDue(boundaryMs);
}

bool OutputSession::beginCueAhead(qint64 boundaryMs)
{
    if (output_ != Output::Open)
        return false;
    lookAtFlow();
    if (outputLost())
        return false;
    const qint64 frame = driver()->frameHeardIn(boundaryMs * 1000 - clock_->nowUs());
    if (frame < 0)
        return false;
    aheadFrame_ = frame;
    placedBoundaryMs_ = boundaryMs;
    placedFrame_ = frame;
    return true;
}

void OutputSession::withdrawCueAhead(qint64 boundaryMs)
{
    if (boundaryMs != placedBoundaryMs_ || output_ != Output::Open)
        return;
    placedBoundaryMs_ = -1;
    // Only while none of it can have been read yet; after that it sounds as it was placed.
    if (placedFrame_ <= driver()->nowFrame())
        return;
    mixer_.withdrawFrom(placedFrame_);
    driver()->rewrite(placedFrame_);
    lifecycle_.update();
}

// The end.

void OutputSession::beginEnd()
{
    {
        std::lock_guard lock(flowMutex_);
        stopWaiting_ = true;
        flowed_.notify_all();
    }
    lifecycle_.stop();
    closeOutput();
}

void OutputSession::leaveToWorker(std::function<void()> last)
{
    std::fprintf(stderr, "zenrik: the audio output did not close in time\n");
    orphaned_ = true;
    worker_.postLast(std::move(last));
}

// The driver's thread.

void OutputSession::mix(qint64 from, qint16 *out, int frames)
{
    mixer_.mix(from, out, frames);
    std::lock_guard lock(observerMutex_);
    if (postMixObserver_)
        postMixObserver_(out, frames * 2);
}

void OutputSession::outputFlowing(qint64 afterOpenMs)
{
    flowing_ = true;
    std::lock_guard lock(flowMutex_);
    pausesMs_.push_back(afterOpenMs);
    flowed_.notify_all();
}

void OutputSession::outputLost(const QString &why)
{
    std::fprintf(stderr, "zenrik: the audio output was lost: %s\n", qPrintable(why));
    lost_ = true;
    report([this] { lifecycle_.update(); });
}
