#pragma once

#include "sound/sound_devices.h"

#include <QMap>
#include <QStringList>
#include <vector>

// A SoundDevices that plays nothing and keeps every command in order, for tests:
// "beep", "wave <flags> <path>", "open <path>", "play midifile", "stop midifile", "close midifile";
// the files handed to prepareSound are kept apart, in prepared, and the boundaries the devices
// were told to be ready by, in due. With leadMs set, cues are taken ahead (unless refuseAhead) and
// each command of one is logged after "@<boundary> "; a withdrawal is "withdraw <boundary>".
class RecordingSoundDevices final : public SoundDevices
{
public:
    QString prepareSound(const QString &path, SoundKind kind, const GatedFile &) override
    {
        prepared << (kind == SoundKind::Wave ? QStringLiteral("wave ") : QStringLiteral("midi ")) +
                        path;
        return decoderRefusals.value(path);
    }
    void beep() override { add(QStringLiteral("beep")); }
    void playWave(const QString &path, quint32 flags) override
    {
        add(QStringLiteral("wave %1 %2").arg(flags).arg(path));
    }
    void midiOpen(const QString &path) override { add(QStringLiteral("open ") + path); }
    void midiPlay() override { add(QStringLiteral("play midifile")); }
    void midiStop() override { add(QStringLiteral("stop midifile")); }
    void midiClose() override { add(QStringLiteral("close midifile")); }
    void prepareFor(qint64 boundaryMs) override { due.push_back(boundaryMs); }
    qint64 cueLeadMs() const override { return leadMs; }
    bool beginCueAhead(qint64 boundaryMs) override
    {
        if (leadMs <= 0 || refuseAhead)
            return false;
        ahead_ = boundaryMs;
        return true;
    }
    void endCueAhead() override { ahead_ = -1; }
    void withdrawCueAhead(qint64 boundaryMs) override
    {
        log << QStringLiteral("withdraw %1").arg(boundaryMs);
    }

    QStringList log;
    QStringList prepared; // "wave <path>" or "midi <path>", apart from the commands
    QMap<QString, QString> decoderRefusals; // path → what prepareSound reports for it
    std::vector<qint64> due;                // the boundaries announced by prepareFor, in order
    qint64 leadMs = 0;
    bool refuseAhead = false;

private:
    void add(const QString &command)
    {
        log << (ahead_ < 0 ? command : QStringLiteral("@%1 ").arg(ahead_) + command);
    }
    qint64 ahead_ = -1;
};
