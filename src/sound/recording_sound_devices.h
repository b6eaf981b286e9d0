#pragma once

#include "sound_devices.h"

#include <QStringList>
#include <vector>

// A SoundDevices that plays nothing and keeps every command in order, for tests:
// "beep", "wave <flags> <path>", "open <path>", "play midifile", "stop midifile", "close midifile";
// the boundaries the devices were told to be ready by are kept apart from them.
class RecordingSoundDevices final : public SoundDevices
{
public:
    void beep() override { log << QStringLiteral("beep"); }
    void playWave(const QString &path, quint32 flags) override
    {
        log << QStringLiteral("wave %1 %2").arg(flags).arg(path);
    }
    void midiOpen(const QString &path) override { log << QStringLiteral("open ") + path; }
    void midiPlay() override { log << QStringLiteral("play midifile"); }
    void midiStop() override { log << QStringLiteral("stop midifile"); }
    void midiClose() override { log << QStringLiteral("close midifile"); }
    void prepareFor(qint64 boundaryMs) override { due.push_back(boundaryMs); }

    QStringList log;
    std::vector<qint64> due; // the boundaries announced by prepareFor, in order
};
