#pragma once

#include "sound/sound_devices.h"

#include <QMap>
#include <QStringList>
#include <vector>

// A SoundDevices that plays nothing and keeps every command in order, for tests:
// "beep", "wave <flags> <path>", "open <path>", "play midifile", "stop midifile", "close midifile";
// the files handed to prepareSound are kept apart, in prepared, and the boundaries the devices
// were told to be ready by, in due.
class RecordingSoundDevices final : public SoundDevices
{
public:
    QString prepareSound(const QString &path, SoundFileKind kind) override
    {
        prepared << (kind == SoundFileKind::Wave ? QStringLiteral("wave ")
                                                 : QStringLiteral("midi ")) +
                        path;
        return decoderRefusals.value(path);
    }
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
    QStringList prepared; // "wave <path>" or "midi <path>", apart from the commands
    QMap<QString, QString> decoderRefusals; // path → what prepareSound reports for it
    std::vector<qint64> due;                // the boundaries announced by prepareFor, in order
};
