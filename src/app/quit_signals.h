#pragma once

#include <QObject>

class QSocketNotifier;

// Sets up the process's signals; main() calls it before anything else. Until a QuitSignals
// exists the program is still starting: it has nothing to close yet and may be waiting for a
// display that does not answer, so SIGTERM, SIGINT and SIGHUP end it at once with status 128 +
// the signal (the status a shell reports for it), without a core. From then on they go into the
// quit pipe that QuitSignals reads. SIGXFSZ is ignored, so a write past the file-size limit fails
// with EFBIG, which Save reports as a full disk, instead of ending the program. Returns false
// when the pipe or a handler could not be set up; calling it again does nothing more.
bool installProcessSignals();

// Turns SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C, a logout or a shutdown) into a Qt signal on the
// interface thread. The handler only writes one byte into a pipe; a QSocketNotifier reads it in
// the event loop, where the program can end the way closing its window does.
class QuitSignals final : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers (installProcessSignals) unless main() already has.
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
