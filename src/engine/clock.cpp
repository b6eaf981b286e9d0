/*
 * Turns the platform's monotonic clock reading into whole microseconds, dropping any fraction.
 */
#include "clock.h"

#include <chrono>
#if defined(__linux__)
#include <time.h>
#endif

qint64 SystemClock::nowUs() const
{
#if defined(__linux__)
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // Widened before multiplying, so a 32-bit time_t cannot overflow; 2 s and 1500 ns give
    // 2000001.
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
#else
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
#endif
}
