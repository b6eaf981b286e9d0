/*
 * Switches the application's caret blinking off when a single-shot timer runs out and back on at
 * the next input, which also restarts the timer.
 */
#include "caret_rest.h"

#include <QApplication>
#include <QEvent>

CaretRest::CaretRest(int restAfter, QObject *parent)
    : QObject(parent), flashTime_(QApplication::cursorFlashTime())
{
    idle_.setSingleShot(true);
    idle_.setInterval(restAfter);
    connect(&idle_, &QTimer::timeout, this, &CaretRest::rest);
    qApp->installEventFilter(this);
    idle_.start();
}

CaretRest::~CaretRest()
{
    // The flash time is application-wide and would otherwise stay 0 after this object is gone.
    if (resting_)
        QApplication::setCursorFlashTime(flashTime_);
}

bool CaretRest::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::FocusIn:
        if (resting_) {
            resting_ = false;
            QApplication::setCursorFlashTime(flashTime_);
        }
        idle_.start();
        break;
    default:
        break;
    }
    // Events are only watched; the base class lets them through.
    return QObject::eventFilter(watched, event);
}

void CaretRest::rest()
{
    // The caret did not blink to begin with, so there is nothing to stop or restore later.
    if (flashTime_ <= 0)
        return;
    resting_ = true;
    QApplication::setCursorFlashTime(0);
}
