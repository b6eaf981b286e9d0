#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C, a logout or a shutdown) into a Qt signal on the
// interface thread. The handler only writes one byte into a pipe; a QSocketNotifier reads it in
// the event loop, where the program can end the way closing its window does.
class QuitSignals final : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // False when the pipe or the handlers could not be set up (the signals then keep their
    // default action, which ends the program at once).
    bool installed() const { return installed_; }

signals:
    void quitRequested(int signal);

private:
    void readPipe();

    QSocketNotifier *notifier_ = nullptr;
    bool installed_ = false;
};
