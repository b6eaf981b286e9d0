#pragma once

// How the runs are measured, the program's and the floor's alike: the process's usage less the
// sampling thread's own (getrusage: CPU time, and wake-ups as the voluntary and involuntary
// context switches of all threads, those that have ended included), read at given moments from a
// thread of its own, optionally with each live thread's switches and CPU time beside them.
//
// Threads: start() and join() are called on one thread (the main one); the sampling thread
// writes samples and threads until it ends, and they are read only after join().

#include <QDir>
#include <QFile>
#include <QString>

#include <map>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace bench {

struct Usage
{
    double cpuSeconds = 0;
    qint64 switches = 0;
};

inline Usage usage(int who)
{
    rusage u{};
    getrusage(who, &u);
    return {double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
            qint64(u.ru_nvcsw + u.ru_nivcsw)};
}

// The process's usage less the calling thread's.
inline Usage othersUsage()
{
    const Usage self = usage(RUSAGE_SELF);
    const Usage thread = usage(RUSAGE_THREAD);
    return {self.cpuSeconds - thread.cpuSeconds, self.switches - thread.switches};
}

inline void sleepUntilNs(qint64 ns)
{
    const timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &ts, nullptr);
}

// Each live thread of the process by its id: its name, its context switches so far (from
// /proc/self/task/*/status) and its time on a CPU so far (schedstat, in nanoseconds).
struct ThreadSwitches
{
    QString name;
    qint64 switches = 0;
    qint64 cpuNs = 0;
};
using ThreadTable = std::map<qint64, ThreadSwitches>;

inline ThreadTable threadSwitches(qint64 exceptTid)
{
    ThreadTable table;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid.toLongLong() == exceptTid)
            continue;
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        ThreadSwitches t;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                t.name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:") ||
                     line.startsWith("nonvoluntary_ctxt_switches:"))
                t.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            t.cpuNs = schedstat.readAll().split(' ').value(0).toLongLong();
        table[tid.toLongLong()] = t;
    }
    return table;
}

// Samples the others' usage at the given moments, from a thread of its own, so the main
// thread's event loop sees nothing of the measurement. With perThread, each thread's switches
// are read beside them.
class Sampler
{
public:
    void start(std::vector<qint64> atNs, bool perThread = false)
    {
        at_ = std::move(atNs);
        samples.resize(at_.size());
        threads.resize(perThread ? at_.size() : 0);
        thread_ = std::thread([this, perThread] {
            const qint64 self = gettid();
            for (size_t i = 0; i < at_.size(); ++i) {
                sleepUntilNs(at_[i]);
                samples[i] = othersUsage();
                if (perThread)
                    threads[i] = threadSwitches(self);
            }
        });
    }
    void join() { thread_.join(); }

    std::vector<Usage> samples;
    std::vector<ThreadTable> threads;

private:
    std::vector<qint64> at_;
    std::thread thread_;
};

} // namespace bench
