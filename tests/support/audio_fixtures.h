#pragma once

// Sound files made in code for the tests and the benchmarks, the square wave they and the
// output tests' tone source are made of, and a reader for the raw output of SDL's disk audio
// driver. Everything is in the devices' own format (sound/sound_format.h): outputRate, stereo,
// signed 16-bit.

#include "sound/sound_format.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <vector>

namespace audio_fixtures {

// Frame `frame` of a square wave that starts at +amplitude and changes sign every
// halfPeriodFrames (55 frames: 436 Hz): loud from its first sample and recognisable by its
// magnitude in a mix.
inline int squareSample(qint64 frame, int amplitude, int halfPeriodFrames = 55)
{
    return (frame / halfPeriodFrames) % 2 ? -amplitude : amplitude;
}

// ms of that square wave, interleaved stereo, the same on both channels.
inline std::vector<qint16> squareWave(int ms, qint16 amplitude, int halfPeriodFrames = 55)
{
    std::vector<qint16> samples(size_t(framesForMs(ms)) * 2);
    for (size_t frame = 0; frame < samples.size() / 2; ++frame) {
        const auto value = qint16(squareSample(qint64(frame), amplitude, halfPeriodFrames));
        samples[frame * 2] = value;
        samples[frame * 2 + 1] = value;
    }
    return samples;
}

// A RIFF WAVE file holding interleaved stereo PCM.
inline QByteArray wavFile(const std::vector<qint16> &stereo)
{
    QByteArray out;
    auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    const auto dataBytes = quint32(stereo.size() * 2);
    out.append("RIFF");
    u32(36 + dataBytes);
    out.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(2);
    u32(outputRate);
    u32(outputRate * 4);
    u16(4);
    u16(16);
    out.append("data");
    u32(dataBytes);
    for (qint16 s : stereo)
        u16(quint16(s));
    return out;
}

// A format 0 standard MIDI file: one note at full velocity from tick 0 for noteMs
// milliseconds (480 ticks per quarter note at the default 120 beats per minute), on the given
// General MIDI program (80 is the square lead, loud from its attack).
inline QByteArray midiFile(int noteMs, int note = 60, int program = 80)
{
    QByteArray track;
    auto varLen = [&track](quint32 v) {
        QByteArray bytes;
        bytes.prepend(char(v & 0x7f));
        while (v >>= 7)
            bytes.prepend(char((v & 0x7f) | 0x80));
        track.append(bytes);
    };
    varLen(0);
    track.append(char(0xc0)).append(char(program));
    varLen(0);
    track.append(char(0x90)).append(char(note)).append(char(127));
    varLen(quint32(noteMs) * 480 / 500);
    track.append(char(0x80)).append(char(note)).append(char(0));
    varLen(0);
    track.append("\xff\x2f\x00", 3);

    QByteArray out("MThd");
    char b[4];
    qToBigEndian(quint32(6), b);
    out.append(b, 4);
    qToBigEndian(quint16(0), b);
    out.append(b, 2);
    qToBigEndian(quint16(1), b);
    out.append(b, 2);
    qToBigEndian(quint16(480), b);
    out.append(b, 2);
    out.append("MTrk");
    qToBigEndian(quint32(track.size()), b);
    out.append(b, 4);
    return out + track;
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The left channel of a raw recording (interleaved stereo, signed 16-bit, native order).
inline std::vector<qint16> leftChannel(const QByteArray &data)
{
    const auto *samples = reinterpret_cast<const qint16 *>(data.constData());
    std::vector<qint16> left(size_t(data.size()) / 4);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = samples[i * 2];
    return left;
}

inline std::vector<qint16> readLeftChannel(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return leftChannel(file.readAll());
}

} // namespace audio_fixtures
