#pragma once

// Private desktop sound servers for the tests that listen to what a desktop would play: a
// PulseAudio (pulse_server.sh) or a PipeWire with WirePlumber (pipewire_server.sh), both beside
// this header, each with one null sink, zenrik_null, at 48000 Hz stereo.
// One interface for what the tests do with them: start, stop and kill the server, point the
// program's SDL at it, read and suspend the sink, record its monitor. The PipeWire one can also run
// pipewire-pulse, its PulseAudio service (Kind::PipeWirePulse), for the program's libpulse output.

#include "child_process.h"
#include "recorded_sound.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sound_servers {

enum class Kind { PulseAudio, PipeWire, PipeWirePulse };

inline const char *kindName(Kind kind)
{
    if (kind == Kind::PipeWirePulse)
        return "PipeWirePulse";
    return kind == Kind::PulseAudio ? "PulseAudio" : "PipeWire";
}

// For the names of the tests.
inline void PrintTo(Kind kind, std::ostream *out)
{
    *out << kindName(kind);
}

// A tool the tests run against the server: what it printed, or what it printed in three seconds
// (it is then killed).
inline QString runTool(const QProcessEnvironment &env, const QString &tool, const QStringList &args)
{
    ChildProcess p;
    if (!p.start(tool, args, env))
        return {};
    if (!p.waitForFinished(3000))
        p.kill();
    return QString::fromLocal8Bit(p.readAll());
}

// One private server, started by its script in a folder of its own; start() may be called again
// after stop() or kill(), on the same socket. The server ends with the fixture: stop() at its end,
// and the scripts end the server when the process that started them ends in any other way.
class SoundServer
{
public:
    virtual ~SoundServer() { stop(); }

    // The tools the server's tests need, missing from this machine, or empty.
    virtual QString missingTools() const = 0;
    // Starts the server where its tools are here; false with the reason (a missing tool, or why
    // it would not start), for a test to skip with.
    bool startIfInstalled(QString *why, int suspendSeconds = 2)
    {
        if (const QString missing = missingTools(); !missing.isEmpty()) {
            *why = missing + QStringLiteral(" is not installed");
            return false;
        }
        return start(why, suspendSeconds);
    }
    bool start(QString *why, int suspendSeconds = 2)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZENRIK_SUSPEND_S"), QString::number(suspendSeconds));
        if (restoresStreams_)
            env.insert(QStringLiteral("ZENRIK_STREAM_RESTORE"), QStringLiteral("1"));
        addScriptEnvironment(env);
        clearForStart();
        if (!server_.start(script(), {dir_.path()}, env)) {
            *why = QStringLiteral("the server script did not start");
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && server_.running()) {
            if (ready())
                return true;
            server_.waitForFinished(100);
        }
        *why = QStringLiteral("no %1 server could be started: %2")
                   .arg(QLatin1String(kindName(kind())),
                        QString::fromLocal8Bit(server_.readAll()).trimmed());
        stop();
        return false;
    }
    void stop()
    {
        if (!server_.running())
            return;
        thaw();
        server_.terminate();
        if (!server_.waitForFinished(3000)) {
            server_.kill();
            server_.waitForFinished(2000);
        }
    }
    // The server dies as in a crash: no goodbye to its clients.
    void kill()
    {
        if (const pid_t pid = serverPid(); pid > 0)
            ::kill(pid, SIGKILL);
        // Its script ends with it.
        if (!server_.waitForFinished(3000)) {
            server_.kill();
            server_.waitForFinished(3000);
        }
    }
    // The server stands still, as one that hangs: its clients get no answer and no clock until
    // thaw().
    void freeze()
    {
        if (const pid_t pid = serverPid(); pid > 0 && ::kill(pid, SIGSTOP) == 0)
            frozen_ = pid;
    }
    void thaw()
    {
        if (frozen_ > 0)
            ::kill(frozen_, SIGCONT);
        frozen_ = 0;
    }
    // Whether the server's own process is still there.
    bool running() const
    {
        const pid_t pid = serverPid();
        return pid > 0 && ::kill(pid, 0) == 0;
    }
    // What the server and its script have printed so far (warnings and errors), for a failure
    // to show.
    QString log()
    {
        log_ += QString::fromLocal8Bit(server_.readAll());
        return log_;
    }

    // From the next start() on, the server keeps the volume a user gave a stream for the next
    // stream of the same application, as a desktop's does: PulseAudio loads its stream-restore
    // module (which it does not by default here); PipeWire's session manager always does it.
    void restoreStreams() { restoresStreams_ = true; }

    // The server's script and every process under it (the server, its session manager, its
    // PulseAudio service), for a benchmark that reads their CPU time.
    std::vector<pid_t> processTree() const
    {
        std::vector<pid_t> tree;
        if (!server_.running())
            return tree;
        tree.push_back(server_.pid());
        // Each /proc/PID/stat holds the parent's id after the command name in parentheses.
        std::vector<std::pair<pid_t, pid_t>> parents;
        const QDir proc(QStringLiteral("/proc"));
        for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool isPid = false;
            const pid_t pid = pid_t(entry.toInt(&isPid));
            QFile stat(proc.filePath(entry) + QStringLiteral("/stat"));
            if (!isPid || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1)
                parents.emplace_back(pid, pid_t(fields[1].toInt()));
        }
        for (size_t i = 0; i < tree.size(); ++i)
            for (const auto &[pid, parent] : parents)
                if (parent == tree[i])
                    tree.push_back(pid);
        return tree;
    }

    virtual Kind kind() const = 0;
    // Points this process's SDL at the server through the driver that speaks its own protocol;
    // forget() undoes it.
    virtual void pointSdlHere() const = 0;
    virtual void forget() const = 0;
    // The environment of a client tool.
    virtual QProcessEnvironment clientEnvironment() const = 0;
    // The address a libpulse client gives as PULSE_SERVER, or empty where the server speaks no
    // PulseAudio protocol.
    virtual QString pulseServer() const { return {}; }
    // Points this process's libpulse at the server (for a context made after it); forget()
    // undoes it.
    void pointPulseHere() const { qputenv("PULSE_SERVER", pulseServer().toLocal8Bit()); }
    // The sink's state: RUNNING, IDLE or SUSPENDED.
    virtual QString sinkState() const = 0;
    // The streams that play into the sink, one line each (empty when none).
    virtual QString playbackStreams() const = 0;
    // Suspends the sink (as a user or a power manager would); resumeSink() lets it run again.
    virtual void suspendSink() const = 0;
    virtual void resumeSink() const = 0;
    // Whether the streams that play into a suspended sink stand still.
    virtual bool suspendStallsStreams() const = 0;
    // Whether the sink, woken from suspend, takes no sound for a while (PulseAudio's null sink
    // sleeps one whole block of about two seconds first).
    virtual bool wakingSinkHoldsSound() const = 0;
    // How much later than the rest, in seconds, the first sound of a freshly opened stream may
    // reach the sink on a loaded machine.
    virtual double freshStreamSlackS() const = 0;
    // A recorder of the sink's monitor that writes raw 48 kHz stereo S16 to its standard output
    // from the moment it starts.
    virtual QStringList monitorRecorder() const = 0;
    // Whether that recording holds every frame the sink played, so that its frames keep the
    // sink's clock. PulseAudio's does (a just-woken sink's monitor comes in bursts, far ahead of
    // the wall clock, but whole); PipeWire's loses whole graph cycles when a loaded machine
    // starves the graph, while what follows a gap still comes when it is played.
    virtual bool monitorKeepsEveryFrame() const = 0;

protected:
    SoundServer() { dir_.setAutoRemove(true); }
    virtual QString script() const = 0;
    // What the server's script is told besides ZENRIK_SUSPEND_S.
    virtual void addScriptEnvironment(QProcessEnvironment &) const {}
    virtual void clearForStart() = 0;
    virtual bool ready() const = 0;
    // The server's own process (not its script's).
    virtual pid_t serverPid() const = 0;
    QString path(const QString &name) const { return dir_.filePath(name); }
    const ChildProcess &process() const { return server_; }

private:
    QTemporaryDir dir_;
    ChildProcess server_;
    QString log_;
    pid_t frozen_ = 0;
    bool restoresStreams_ = false;
};

class PulseServer final : public SoundServer
{
public:
    QString missingTools() const override
    {
        for (const char *tool : {"pulseaudio", "pactl", "parecord"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                return QLatin1String(tool);
        return {};
    }
    Kind kind() const override { return Kind::PulseAudio; }
    QString address() const { return QStringLiteral("unix:") + path(QStringLiteral("native")); }
    QString pulseServer() const override { return address(); }
    void pointSdlHere() const override
    {
        qputenv("SDL_AUDIODRIVER", "pulseaudio");
        qputenv("PULSE_SERVER", address().toLocal8Bit());
    }
    void forget() const override { qunsetenv("PULSE_SERVER"); }
    QProcessEnvironment clientEnvironment() const override
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), address());
        return env;
    }
    QString pactl(const QStringList &args) const
    {
        return runTool(clientEnvironment(), QStringLiteral("pactl"), args);
    }
    QString sinkState() const override
    {
        const QString line =
            pactl({QStringLiteral("list"), QStringLiteral("sinks"), QStringLiteral("short")})
                .section(u'\n', 0, 0);
        return line.section(u'\t', 4, 4).trimmed();
    }
    QString playbackStreams() const override
    {
        return pactl(
                   {QStringLiteral("list"), QStringLiteral("sink-inputs"), QStringLiteral("short")})
            .trimmed();
    }
    void suspendSink() const override
    {
        pactl({QStringLiteral("suspend-sink"), QStringLiteral("zenrik_null"), QStringLiteral("1")});
    }
    void resumeSink() const override
    {
        pactl({QStringLiteral("suspend-sink"), QStringLiteral("zenrik_null"), QStringLiteral("0")});
    }
    bool suspendStallsStreams() const override { return true; }
    bool wakingSinkHoldsSound() const override { return true; }
    bool monitorKeepsEveryFrame() const override { return true; }
    double freshStreamSlackS() const override { return 0; }
    QStringList monitorRecorder() const override
    {
        return {QStringLiteral("parecord"),
                QStringLiteral("--device=zenrik_null.monitor"),
                QStringLiteral("--raw"),
                QStringLiteral("--format=s16le"),
                QStringLiteral("--rate=48000"),
                QStringLiteral("--channels=2"),
                QStringLiteral("--latency-msec=10")};
    }

protected:
    QString script() const override { return QStringLiteral(ZENRIK_PULSE_SERVER_SCRIPT); }
    void clearForStart() override { QFile::remove(path(QStringLiteral("native"))); }
    bool ready() const override
    {
        return QFile::exists(path(QStringLiteral("native"))) &&
               pactl({QStringLiteral("info")}).contains(QLatin1String("Server"));
    }
    // The script becomes the server.
    pid_t serverPid() const override { return process().pid(); }
};

// The program speaks PipeWire's own protocol to it (SDL's pipewire driver through libpipewire,
// which finds the socket by PIPEWIRE_RUNTIME_DIR and PIPEWIRE_REMOTE); the tests use its own
// tools.
class PipeWireServer : public SoundServer
{
public:
    QString missingTools() const override
    {
        for (const char *tool : {"pipewire", "wireplumber", "pw-cli", "pw-record", "pw-metadata"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                return QLatin1String(tool);
        return {};
    }
    Kind kind() const override { return Kind::PipeWire; }
    QString runtimeDir() const { return path(QStringLiteral("runtime")); }
    void pointSdlHere() const override
    {
        qputenv("SDL_AUDIODRIVER", "pipewire");
        qputenv("PIPEWIRE_RUNTIME_DIR", runtimeDir().toLocal8Bit());
        qputenv("PIPEWIRE_REMOTE", "pipewire-0");
    }
    void forget() const override
    {
        qunsetenv("PIPEWIRE_RUNTIME_DIR");
        qunsetenv("PIPEWIRE_REMOTE");
    }
    QProcessEnvironment clientEnvironment() const override
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("PIPEWIRE_REMOTE"), QStringLiteral("pipewire-0"));
        return env;
    }
    QString pwCli(const QStringList &args) const
    {
        return runTool(clientEnvironment(), QStringLiteral("pw-cli"), args);
    }
    QString sinkState() const override
    {
        static const QRegularExpression state(QStringLiteral("state: \"(\\w+)\""));
        return state.match(pwCli({QStringLiteral("info"), QStringLiteral("zenrik_null")}))
            .captured(1)
            .toUpper();
    }
    QString playbackStreams() const override
    {
        // pw-cli lists each object as an "id N, type ..." line followed by its properties.
        QStringList streams;
        const QString all = pwCli({QStringLiteral("ls"), QStringLiteral("Node")});
        for (const QString &object : all.split(QStringLiteral("\tid "), Qt::SkipEmptyParts))
            if (object.contains(QLatin1String("media.class = \"Stream/Output/Audio\"")))
                streams << object.section(u',', 0, 0).trimmed();
        return streams.join(u'\n');
    }
    // The Suspend command stops the null sink's clock. The streams that play into it do not
    // stand still: the graph goes on with the dummy driver, and their sound is lost until the
    // sink runs again, once they have gone (the session manager suspends it as idle, and the
    // next stream starts it). So there is nothing to resume.
    void suspendSink() const override
    {
        pwCli({QStringLiteral("send-command"), QStringLiteral("zenrik_null"),
               QStringLiteral("Suspend"), QStringLiteral("{}")});
    }
    void resumeSink() const override {}
    bool suspendStallsStreams() const override { return false; }
    bool wakingSinkHoldsSound() const override { return false; }
    bool monitorKeepsEveryFrame() const override { return false; }
    // Measured with nearly every core busy: the first sound of a new stream reached the sink up to
    // 70 ms later, from its mix, than the sound of the stream opened a second after it (a steady
    // stream's sounds kept their places within one 10 ms block there).
    double freshStreamSlackS() const override { return 0.1; }
    QStringList monitorRecorder() const override
    {
        return {QStringLiteral("pw-record"),
                QStringLiteral("--target"),
                QStringLiteral("zenrik_null"),
                QStringLiteral("-P"),
                QStringLiteral("{ stream.capture.sink = true }"),
                QStringLiteral("--rate"),
                QStringLiteral("48000"),
                QStringLiteral("--channels"),
                QStringLiteral("2"),
                QStringLiteral("--format"),
                QStringLiteral("s16"),
                QStringLiteral("--latency"),
                QStringLiteral("10ms"),
                QStringLiteral("-")};
    }

protected:
    QString script() const override { return QStringLiteral(ZENRIK_PIPEWIRE_SERVER_SCRIPT); }
    void clearForStart() override
    {
        QFile::remove(path(QStringLiteral("ready")));
        QFile::remove(path(QStringLiteral("pipewire.pid")));
    }
    bool ready() const override { return QFile::exists(path(QStringLiteral("ready"))); }
    // Written by the script; when the server dies, the script ends the session manager.
    pid_t serverPid() const override
    {
        QFile file(path(QStringLiteral("pipewire.pid")));
        bool ok = false;
        const int pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt(&ok) : 0;
        return ok && process().running() ? pid_t(pid) : 0;
    }
};

// The PipeWire server with pipewire-pulse beside it: the program speaks the PulseAudio protocol
// to it (PULSE_SERVER at the service's socket); the tests keep PipeWire's own tools.
class PipeWirePulseServer final : public PipeWireServer
{
public:
    QString missingTools() const override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pipewire-pulse")).isEmpty())
            return QStringLiteral("pipewire-pulse");
        return PipeWireServer::missingTools();
    }
    Kind kind() const override { return Kind::PipeWirePulse; }
    QString pulseServer() const override
    {
        return QStringLiteral("unix:") + runtimeDir() + QStringLiteral("/pulse/native");
    }
    void pointSdlHere() const override
    {
        PipeWireServer::pointSdlHere();
        qputenv("SDL_AUDIODRIVER", "pulseaudio");
        pointPulseHere();
    }
    void forget() const override
    {
        PipeWireServer::forget();
        qunsetenv("PULSE_SERVER");
    }
    QProcessEnvironment clientEnvironment() const override
    {
        QProcessEnvironment env = PipeWireServer::clientEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), pulseServer());
        return env;
    }

protected:
    void addScriptEnvironment(QProcessEnvironment &env) const override
    {
        env.insert(QStringLiteral("ZENRIK_PIPEWIRE_PULSE"), QStringLiteral("1"));
    }
    // The program's server is pipewire-pulse: a kill or a freeze is of it (killed, it takes the
    // rest of the script with it).
    pid_t serverPid() const override
    {
        QFile file(path(QStringLiteral("pipewire-pulse.pid")));
        bool ok = false;
        const int pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt(&ok) : 0;
        return ok && process().running() ? pid_t(pid) : 0;
    }
};

// The sink's monitor, recorded by the server's own recorder as raw 48 kHz stereo S16 from the
// moment it starts. Where the server's recording holds every frame (PulseAudio), its frames keep
// the sink's clock, so the sounds in it lie as far apart as the sink played them; where on the
// wall clock it begins is known only roughly (a fresh PulseAudio sink's monitor delivers its
// first samples about 1.9 s late). Where it may lose whole cycles (PipeWire), a frame's time is
// when the piece that brought it came, less the frames after it in that piece: a gap then moves
// nothing after it (the pieces come a graph cycle, 21 ms, apart).
//
// The recorder's output is read on a thread of its own, whatever the test's thread does: pw-record
// writes in its stream's callback, so a pipe left full (64 kB, a third of a second) while the
// test waits on a tool or a blocking open makes it drop whole cycles, and the sounds after the
// gap would lie closer together than the sink played them.
class MonitorRecording
{
public:
    explicit MonitorRecording(const SoundServer &server)
        : keepsEveryFrame_(server.monitorKeepsEveryFrame())
    {
        const QStringList recorder = server.monitorRecorder();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        // Five seconds of sound of slack beyond the reader thread's own.
        ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
        const SpawnLine line(recorder, server.clientEnvironment());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid_, line.file(), &actions, nullptr, line.argv(), line.envp()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        const int readEnd = fds[0];
        reader_ = std::thread([this, readEnd] {
            char chunk[1 << 16];
            for (;;) {
                const ssize_t n = ::read(readEnd, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count();
                const std::lock_guard<std::mutex> lock(mutex_);
                data_.append(chunk, qsizetype(n));
                arrivals_.push_back({now, qint64(data_.size() / 4)});
            }
            ::close(readEnd);
        });
    }
    ~MonitorRecording() { end(SIGKILL); }
    MonitorRecording(const MonitorRecording &) = delete;
    MonitorRecording &operator=(const MonitorRecording &) = delete;

    // Ends the recording and gives what was recorded.
    QByteArray stop()
    {
        end(SIGTERM);
        const std::lock_guard<std::mutex> lock(mutex_);
        return data_;
    }
    // The time of a frame of what stop() gave, in seconds from the recording's first piece: its
    // place in the recording, or where the server's recording may lose cycles, when it came
    // (see above).
    double secondsAt(qint64 frame)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (keepsEveryFrame_ || arrivals_.empty())
            return double(frame) / outputRate;
        return double(recorded_sound::arrivalNs(arrivals_, frame) - arrivals_.front().atNs) / 1e9;
    }
    // How long what lies between two frames of what stop() gave lasted, in seconds, for a bound
    // below: their distance in the recording, or where the server's recording may lose cycles
    // and the time between their pieces' coming is longer, that time (a lost cycle shortens the
    // distance, not the time). A piece read late makes the time longer, so a bound above takes
    // the distance: a lost cycle never lengthens it.
    double secondsAtLeast(qint64 from, qint64 to)
    {
        const double distance = double(to - from) / outputRate;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (keepsEveryFrame_ || arrivals_.empty())
            return distance;
        const qint64 fromNs = recorded_sound::arrivalNs(arrivals_, from);
        const qint64 toNs = recorded_sound::arrivalNs(arrivals_, to);
        if (fromNs < 0 || toNs < 0)
            return distance;
        return std::max(distance, double(toNs - fromNs) / 1e9);
    }

private:
    // The recorder ends (a second at most after SIGTERM, then killed) and the reader reads to
    // the end of the pipe.
    void end(int signal)
    {
        if (pid_ > 0) {
            ::kill(pid_, signal);
            QElapsedTimer t;
            t.start();
            int status = 0;
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (t.elapsed() > 1000) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                ::usleep(5000);
            }
            pid_ = 0;
        }
        if (reader_.joinable())
            reader_.join();
    }

    const bool keepsEveryFrame_;
    pid_t pid_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    QByteArray data_;
    std::vector<recorded_sound::Arrival> arrivals_;
};

inline std::unique_ptr<SoundServer> makeServer(Kind kind)
{
    if (kind == Kind::PulseAudio)
        return std::make_unique<PulseServer>();
    if (kind == Kind::PipeWirePulse)
        return std::make_unique<PipeWirePulseServer>();
    return std::make_unique<PipeWireServer>();
}

} // namespace sound_servers
