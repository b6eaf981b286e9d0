/*
 * Sets QT_NO_GLIB unless already present; set_ records whether done() has to remove it.
 */
#include "event_dispatcher.h"

#include <QtGlobal>

PlainEventDispatcher::PlainEventDispatcher()
{
    if (qEnvironmentVariableIsSet("QT_NO_GLIB"))
        return;
    set_ = qputenv("QT_NO_GLIB", "1");
}

void PlainEventDispatcher::done()
{
    if (set_)
        qunsetenv("QT_NO_GLIB");
    set_ = false;
}
