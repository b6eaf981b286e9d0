/*
 * Runs libpulse's loop thread and keeps a server connection that successive streams share.
 * connect() and open() both go through ensureContext(), which reuses a ready context or builds a
 * new one, then blocks while callbacks on the loop thread record the answers and signal it. The
 * loop lock guards the context and the wait's flags; clock_ guards the server's name and kind, so
 * asking for them needs no loop lock.
 */
#include "pulse_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

using namespace pulse_detail;

// The main loop and the one context for the program's life: made, connected, told about the
// server, and made anew after the server went away.
PulseOutput::PulseOutput()
{
    loop_ = pa_threaded_mainloop_new();
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    pa_threaded_mainloop_set_name(loop_, "zenrik-pulse");
    pa_threaded_mainloop_start(loop_);
    LoopLock lock(loop_);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
    // rewrite() only writes to the eventfd, so it never takes the loop lock; the mixing then
    // happens here on the loop thread.
    wakeEvent_ = api->io_new(
        api, wakeFd_, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api *, pa_io_event *, int, pa_io_event_flags_t, void *self) {
            static_cast<PulseOutput *>(self)->rewriteWanted();
        },
        this);
}

PulseOutput::~PulseOutput()
{
    {
        LoopLock lock(loop_);
        dropStream();
        dropContext();
        pa_threaded_mainloop_get_api(loop_)->io_free(wakeEvent_);
    }
    // Stopping joins the loop thread, which may need the lock to finish, so the lock's scope has
    // to end first.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    ::close(wakeFd_);
}

bool PulseOutput::connect(QString *whyNot)
{
    LoopLock lock(loop_);
    return ensureContext(whyNot);
}

bool PulseOutput::onPipeWire() const
{
    std::lock_guard guard(clock_);
    return onPipeWire_;
}

QString PulseOutput::name() const
{
    std::lock_guard guard(clock_);
    return onPipeWire_ ? serverName_ : QStringLiteral("PulseAudio");
}

bool PulseOutput::contextReady() const
{
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

// Call with the loop lock held and never on the loop thread: waitFor() gives the lock up while it
// sleeps, which lets the callbacks run.
bool PulseOutput::ensureContext(QString *whyNot)
{
    if (contextReady())
        return true;
    // A context that failed (the server died or restarted) cannot connect again.
    dropContext();
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Zenrik");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "zenrik");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Zenrik", props);
    pa_proplist_free(props);
    if (!context_) {
        *whyNot = QStringLiteral("libpulse could not make a context");
        return false;
    }
    pa_context_set_state_callback(context_, contextStateChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *whyNot = pulseError(context_);
        dropContext();
        return false;
    }
    const bool settled = waitFor(
        [this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        answerTimeoutMs);
    if (!settled || !contextReady()) {
        *whyNot = settled ? pulseError(context_)
                          : QStringLiteral("the sound server did not answer within %1 ms")
                                .arg(answerTimeoutMs);
        dropContext();
        return false;
    }
    serverInfoDone_ = false;
    if (pa_operation *op = pa_context_get_server_info(context_, serverInfoArrived, this)) {
        waitFor([this] { return serverInfoDone_ || !contextReady(); }, answerTimeoutMs);
        // After a timeout the request may still be pending; cancelling keeps a late answer from
        // reaching serverInfoArrived().
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    if (!serverInfoDone_ || !contextReady()) {
        *whyNot = QStringLiteral("the sound server did not tell what it is");
        dropContext();
        return false;
    }
    return true;
}

void PulseOutput::dropContext()
{
    if (!context_)
        return;
    // Disconnecting changes the state, so the callback goes first; otherwise a deliberate drop
    // could be reported as a lost server.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseOutput::serverInfoArrived(pa_context *, const pa_server_info *info, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    if (info) {
        const QString serverName = QString::fromUtf8(info->server_name);
        std::lock_guard guard(output->clock_);
        output->serverName_ = serverName;
        // "PulseAudio (on PipeWire 0.3.65)" matches, and name() then returns it whole.
        output->onPipeWire_ = serverName.contains(QLatin1String("PipeWire"));
    }
    // Set even when info is null, so the wait ends at once; name and kind then keep their earlier
    // values.
    output->serverInfoDone_ = true;
    pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseOutput::contextStateChanged(pa_context *context, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    pa_threaded_mainloop_signal(output->loop_, 0);
    // During an open lose() sends no event, as opened_ is still false and open() returns the
    // reason itself.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && output->stream_)
        output->lose(QStringLiteral("the sound server went away: ") + pulseError(context));
}
