#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

// Carries what the sound layer's other threads report (an open finished, a song's end is known,
// the device went away) to the thread that made the mailbox, the interface thread. The jobs pass
// through a queue under a mutex of our own and Qt is only asked to wake that thread, so the
// hand-over is visible to ThreadSanitizer, which does not see inside Qt's own queued calls.
//
// Threads: post() from any thread; the jobs run on the mailbox's thread, in the order posted.
// mutex_ guards jobs_.
class InterfaceMailbox final : public QObject
{
    Q_OBJECT
public:
    void post(std::function<void()> job);

private:
    Q_INVOKABLE void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};
