#include "sound/pulse_connection.h"

#include <pulse/pulseaudio.h>

#include <sys/eventfd.h>
#include <unistd.h>

PulseConnection::Lock::Lock(const PulseConnection &connection) : loop_(connection.loop_)
{
    pa_threaded_mainloop_lock(loop_);
}

PulseConnection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(loop_);
}

PulseConnection::PulseConnection()
{
    loop_ = pa_threaded_mainloop_new();
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    pa_threaded_mainloop_set_name(loop_, "zenrik-pulse");
    pa_threaded_mainloop_start(loop_);
    Lock lock(*this);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
    wakeEvent_ = api->io_new(
        api, wakeFd_, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api *, pa_io_event *, int, pa_io_event_flags_t, void *self) {
            static_cast<PulseConnection *>(self)->woken();
        },
        this);
}

PulseConnection::~PulseConnection()
{
    {
        Lock lock(*this);
        drop();
        pa_threaded_mainloop_get_api(loop_)->io_free(wakeEvent_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    ::close(wakeFd_);
}

void PulseConnection::wake() const
{
    const quint64 one = 1;
    // The eventfd's counter cannot overflow from this; a full one would mean a wake is pending.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void PulseConnection::woken()
{
    quint64 count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
    if (wakeHandler_)
        wakeHandler_();
}

bool PulseConnection::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    timedOut_ = false;
    pa_time_event *timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *self) {
            auto *connection = static_cast<PulseConnection *>(self);
            connection->timedOut_ = true;
            pa_threaded_mainloop_signal(connection->loop_, 0);
        },
        this);
    while (!done() && !timedOut_)
        pa_threaded_mainloop_wait(loop_);
    if (timer)
        pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return done();
}

void PulseConnection::signal()
{
    pa_threaded_mainloop_signal(loop_, 0);
}

QString PulseConnection::error() const
{
    return QString::fromUtf8(pa_strerror(context_ ? pa_context_errno(context_) : PA_ERR_UNKNOWN));
}

PulseConnection::Identity PulseConnection::identity() const
{
    std::lock_guard guard(identityMutex_);
    return identity_;
}

bool PulseConnection::ready() const
{
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseConnection::ensureReady(QString *whyNot)
{
    if (ready())
        return true;
    // A context that failed (the server died or restarted) cannot connect again.
    drop();
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Zenrik");
    // As the desktop file and the installed icon are named, so that a desktop's mixer shows the
    // stream with the program's name and icon. The server keeps the volume a user gives it under
    // this id and gives it to the next stream: each group of cues opens a new one. No media
    // role: a server keeps the volume under the role first, so the program would share it with
    // every other program of that role (and the "event" role puts it under the desktop's switch
    // for alert sounds).
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, applicationId);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, applicationId);
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Zenrik", props);
    pa_proplist_free(props);
    if (!context_) {
        *whyNot = QStringLiteral("libpulse could not make a context");
        return false;
    }
    pa_context_set_state_callback(context_, stateChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *whyNot = error();
        drop();
        return false;
    }
    const bool settled = waitFor(
        [this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        answerTimeoutMs);
    if (!settled || !ready()) {
        *whyNot = settled ? error()
                          : QStringLiteral("the sound server did not answer within %1 ms")
                                .arg(answerTimeoutMs);
        drop();
        return false;
    }
    serverInfoDone_ = false;
    if (pa_operation *op = pa_context_get_server_info(context_, serverInfoArrived, this)) {
        waitFor([this] { return serverInfoDone_ || !ready(); }, answerTimeoutMs);
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    if (!serverInfoDone_ || !ready()) {
        *whyNot = QStringLiteral("the sound server did not tell what it is");
        drop();
        return false;
    }
    return true;
}

void PulseConnection::drop()
{
    if (!context_)
        return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseConnection::serverInfoArrived(pa_context *, const pa_server_info *info, void *self)
{
    auto *connection = static_cast<PulseConnection *>(self);
    if (info) {
        const QString serverName = QString::fromUtf8(info->server_name);
        std::lock_guard guard(connection->identityMutex_);
        connection->identity_.serverName = serverName;
        connection->identity_.onPipeWire = serverName.contains(QLatin1String("PipeWire"));
    }
    connection->serverInfoDone_ = true;
    pa_threaded_mainloop_signal(connection->loop_, 0);
}

void PulseConnection::stateChanged(pa_context *context, void *self)
{
    auto *connection = static_cast<PulseConnection *>(self);
    pa_threaded_mainloop_signal(connection->loop_, 0);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && connection->listener_)
        connection->listener_->connectionLost(QStringLiteral("the sound server went away: ") +
                                              connection->error());
}
