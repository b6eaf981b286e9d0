#pragma once

#include <QByteArray>

// Has the application object run Qt's own Unix event dispatcher rather than GLib's main loop,
// unless the user chose (QT_NO_GLIB set). Nothing in the program needs GLib's loop: the sound
// has its own threads, the dialogs are Qt's own and D-Bus goes through Qt. Each pass of the loop
// then costs less: a run's second takes about 5 % fewer instructions on the interface thread.
//
// Make it before the application object and call done() once that exists: the choice is only
// read there, and the programs the user starts from ours see the environment as the user left
// it. Main thread only.
class PlainEventDispatcher
{
public:
    PlainEventDispatcher();
    ~PlainEventDispatcher() { done(); }
    PlainEventDispatcher(const PlainEventDispatcher &) = delete;
    PlainEventDispatcher &operator=(const PlainEventDispatcher &) = delete;

    // Takes QT_NO_GLIB out of the environment again if this object put it there.
    void done();

private:
    bool set_ = false;
};
