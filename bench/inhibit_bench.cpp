// What the inhibitor of suspend costs the interface thread at START: the first hold(), which
// connects the session bus, and the later ones, on a private D-Bus daemon with the portal's
// recording stand-in; the time until the portal's answer has been taken; and the first hold()
// where no bus is. Prints "inhibit_first_hold_ms", "inhibit_hold_p50_ms", "inhibit_hold_max_ms",
// "inhibit_held_p50_ms" and "inhibit_nobus_first_hold_ms".
#include "bench_common.h"
#include "desktop/suspend_inhibitor.h"
#include "inhibit_stand_in.h"
#include "private_bus.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

double msSince(qint64 startNs)
{
    return double(bench::bootNs() - startNs) / 1e6;
}

bool waitHeld(const SuspendInhibitor &inhibitor)
{
    const qint64 until = bench::bootNs() + 10'000'000'000;
    while (inhibitor.holder() == SuspendInhibitor::Holder::None) {
        if (bench::bootNs() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString who = QStringLiteral("Zenrik");
    const QString why = QStringLiteral("タイマーの実行中です");

    QTemporaryDir dir;
    const QByteArray nowhere = "unix:path=" + dir.filePath(QStringLiteral("none")).toUtf8();
    qputenv("DBUS_SESSION_BUS_ADDRESS", nowhere);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", nowhere);
    {
        SuspendInhibitor inhibitor(who, why);
        const qint64 start = bench::bootNs();
        inhibitor.hold();
        std::printf("inhibit_nobus_first_hold_ms %.3f ms\n", msSince(start));
    }

    PrivateBus session;
    if (!session.running()) {
        std::fprintf(stderr, "inhibit_bench: %s\n", qPrintable(session.whyNot()));
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", session.address().toUtf8());
    InhibitStandIn portal(InhibitStandIn::Kind::Portal, session.connect(QStringLiteral("portal")));
    SuspendInhibitor inhibitor(who, why);

    qint64 start = bench::bootNs();
    inhibitor.hold();
    std::printf("inhibit_first_hold_ms %.3f ms\n", msSince(start));
    if (!waitHeld(inhibitor))
        return 1;
    inhibitor.release();

    std::vector<double> hold, held;
    for (int i = 0; i < 200; ++i) {
        start = bench::bootNs();
        inhibitor.hold();
        hold.push_back(msSince(start));
        if (!waitHeld(inhibitor))
            return 1;
        held.push_back(msSince(start));
        inhibitor.release();
    }
    std::printf("inhibit_hold_p50_ms %.3f ms\n", bench::percentile(hold, 50));
    std::printf("inhibit_hold_max_ms %.3f ms\n", *std::max_element(hold.begin(), hold.end()));
    std::printf("inhibit_held_p50_ms %.3f ms\n", bench::percentile(held, 50));
    return 0;
}
