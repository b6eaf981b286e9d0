#pragma once

// Runs the calling thread's event loop until a condition holds, for tests whose answers come as
// events (D-Bus replies, queued signals).
//
// Threads: the thread whose event loop it runs, which is the one that calls it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

// Runs the event loop until `done` holds or `ms` have passed (10 s by default, generous for a
// loaded machine); false when the time ran out first.
template <typename F> bool waitFor(F done, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}
