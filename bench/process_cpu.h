#pragma once

// The CPU time of other processes (a sound server's), as the benchmarks measure it.

#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace bench {

// CPU seconds a process has used, summed over its threads from /proc/PID/task/*/schedstat (time
// on a CPU, to the nanosecond). /proc/PID/stat counts in clock ticks of 10 ms, coarser than a
// server's whole share of a run (0.05 % of 120 s is six ticks). The threads of a sound server
// live as long as it does, so none that ended in between is missed.
inline double processCpuSeconds(qint64 pid)
{
    if (pid <= 0)
        return 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double sum = 0;
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            sum += double(schedstat.readAll().split(' ').value(0).toLongLong()) / 1e9;
    }
    return sum;
}

// The same, summed over several processes (a PipeWire server is pipewire, wireplumber and
// pipewire-pulse together).
inline double processesCpuSeconds(const std::vector<qint64> &pids)
{
    double sum = 0;
    for (qint64 pid : pids)
        sum += processCpuSeconds(pid);
    return sum;
}

} // namespace bench
