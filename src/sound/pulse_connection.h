#pragma once

// The program's connection to a desktop sound server that speaks the PulseAudio protocol
// (PulseAudio itself, or pipewire-pulse on a PipeWire desktop), through libpulse: the threaded
// main loop (the libpulse output's own thread), the one context on it, and which server answered.
// It lives as long as the libpulse output, across its opens; a context that failed (the server
// died or restarted) is made anew at the next ensureReady(). The stream of one open lives in
// PulseOutput, on this connection's main loop.
//
// Threads and locks:
// - The constructor starts the main loop thread; the destructor stops it. Both run on the thread
//   that owns the output (the devices' worker, or a test), with no Lock held.
// - ready(), context(), error(), signal() and setListener() are called with the main loop's lock
//   held: on the main loop thread in a libpulse callback, elsewhere inside a Lock.
// - ensureReady() and waitFor() run on the devices' worker inside a Lock, never on the main loop
//   thread: they wait on the main loop (bounded, so a server that stands still never holds them).
// - wake() is safe on any thread and takes no lock; the wake handler runs on the main loop thread
//   with the main loop's lock held.
// - identity() is safe on any thread: it takes only identityMutex_ (held for a copy, never while
//   calling out, never while taking the main loop's lock).
// - Listener::connectionLost() runs on the main loop thread with the main loop's lock held.
// - The fields under "main loop's lock" are touched only with it held; the fields under
//   identityMutex_ only with identityMutex_ held (written on the main loop thread in a callback).

#include <QString>

#include <functional>
#include <mutex>

struct pa_context;
struct pa_io_event;
struct pa_server_info;
struct pa_threaded_mainloop;

class PulseConnection
{
public:
    // How long ensureReady() and waitFor()'s callers wait for a server that does not answer.
    static constexpr int answerTimeoutMs = 2000;
    // The context's application.id and application.icon_name: the desktop file's id, which is
    // also the name of the icon the package installs.
    static constexpr const char *applicationId = "org.zenrik.Zenrik";

    // The main loop's lock for one scope (never on the main loop thread itself).
    class Lock
    {
    public:
        explicit Lock(const PulseConnection &connection);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *loop_;
    };

    // Told when the context fails (the server went away or ended the connection).
    class Listener
    {
    public:
        virtual void connectionLost(const QString &why) = 0;

    protected:
        ~Listener() = default;
    };

    // Which server answered last.
    struct Identity
    {
        // Empty until a server has answered.
        QString serverName;
        bool onPipeWire = false;
    };

    // Starts the main loop thread; nothing is connected yet.
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    // Main loop's lock held. Connects the context if it is not ready (PULSE_SERVER, else the
    // user's default; never autospawned) and learns which server it is, within answerTimeoutMs
    // for each; false with the reason when no server answers.
    bool ensureReady(QString *whyNot);
    // Main loop's lock held.
    bool ready() const;
    pa_context *context() const { return context_; }
    // libpulse's description of the context's last error.
    QString error() const;
    // Waits on the main loop until done() or timeoutMs pass; true when done(). Not on the main
    // loop thread.
    bool waitFor(const std::function<bool()> &done, int timeoutMs);
    // Wakes a waitFor() so that it looks at its condition again.
    void signal();
    void setListener(Listener *listener) { listener_ = listener; }
    // Main loop's lock held: what runs on the main loop thread after wake() (empty: nothing).
    void setWakeHandler(std::function<void()> handler) { wakeHandler_ = std::move(handler); }
    // Any thread: the main loop thread wakes and runs the wake handler once for the wakes since it
    // last ran, through an eventfd (never blocks, takes no lock).
    void wake() const;

    pa_threaded_mainloop *loop() const { return loop_; }

    Identity identity() const;

private:
    void drop();
    // The eventfd was written (main loop thread).
    void woken();

    // libpulse's callbacks (main loop thread).
    static void stateChanged(pa_context *context, void *self);
    static void serverInfoArrived(pa_context *context, const pa_server_info *info, void *self);

    // Set in the constructor, constant after.
    pa_threaded_mainloop *loop_ = nullptr;
    int wakeFd_ = -1;
    pa_io_event *wakeEvent_ = nullptr;

    // Main loop's lock.
    pa_context *context_ = nullptr;
    Listener *listener_ = nullptr;
    std::function<void()> wakeHandler_;
    bool serverInfoDone_ = false;
    bool timedOut_ = false;

    // identityMutex_: the server's identity, as any thread reads it.
    mutable std::mutex identityMutex_;
    Identity identity_;
};
