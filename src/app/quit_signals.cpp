#include "quit_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's two ends; written by the handler, so they are plain globals the handler can reach.
int pipeFds[2] = {-1, -1};
bool handlersInstalled = false;
// Whether a QuitSignals reads the pipe: one instance per process. Until one does, the program
// is still starting (it may be waiting for a display that does not answer) and has nothing to
// close, so a signal ends it at once, with the status a shell gives a program a signal ended.
volatile sig_atomic_t pipeRead = 0;

extern "C" void onQuitSignal(int signal)
{
    if (!pipeRead)
        ::_exit(128 + signal);
    const int saved = errno;
    const char byte = char(signal);
    // Non-blocking: a full pipe already holds a request, so nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

bool setAction(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signal, &action, nullptr) == 0;
}

} // namespace

bool installProcessSignals()
{
    if (pipeFds[0] >= 0)
        return handlersInstalled;
    setAction(SIGXFSZ, SIG_IGN);
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return false;
    }
    handlersInstalled = true;
    for (int s : handledSignals)
        handlersInstalled = setAction(s, onQuitSignal) && handlersInstalled;
    return handlersInstalled;
}

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (pipeRead)
        return;
    installed_ = installProcessSignals();
    if (pipeFds[0] < 0)
        return;
    pipeRead = 1;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
}

QuitSignals::~QuitSignals()
{
    if (!notifier_)
        return;
    for (int s : handledSignals)
        setAction(s, SIG_DFL);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
    handlersInstalled = false;
    pipeRead = 0;
}

void QuitSignals::readPipe()
{
    char bytes[16];
    const ssize_t n = ::read(pipeFds[0], bytes, sizeof bytes);
    if (n > 0)
        emit quitRequested(int(bytes[n - 1]));
}
