#pragma once

// What every benchmark shares, the floor programs included: a nanosecond reading of the timer's
// own clock, the run length, resident memory, and the figure's line.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <time.h>

namespace bench {

// CLOCK_BOOTTIME, the clock SystemClock reads, at full resolution.
inline qint64 bootNs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ZENRIK_BENCH_SECONDS shortens the runs while developing; 60 s otherwise.
inline int runSeconds()
{
    const QByteArray value = qgetenv("ZENRIK_BENCH_SECONDS");
    bool ok = false;
    const int seconds = value.toInt(&ok);
    return ok && seconds > 0 ? seconds : 60;
}

inline double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

inline void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace bench
