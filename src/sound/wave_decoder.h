#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

// The layout of a RIFF WAVE file as the gate found it.
struct WaveLayout
{
    quint16 formatTag = 0; // the tag of the sound data (an extensible file's sub-format)
    quint16 channels = 0;
    quint32 rate = 0;
    quint16 bits = 0;
    quint16 blockAlign = 0;
    qint64 dataOffset = 0;
    qint64 dataBytes = 0;
    double seconds = 0;
};

// Walks a RIFF WAVE file: a known format, 1 to 8 channels, 8000 to 192000 Hz, every chunk up to
// the sound data inside the file, some sound and at most ten minutes of it, and only finite
// float samples. Returns the reason (Japanese) it refuses the bytes, or empty.
QString checkWaveBytes(const QByteArray &data, WaveLayout *layout = nullptr);

// Decodes a Wave file that passed checkWaveBytes with SDL's own Wave reader and converts it to
// the output's format, 48000 Hz interleaved stereo signed 16-bit. False with the reason when
// SDL refuses it or it decodes to nothing.
bool decodeWave(const QByteArray &data, std::vector<qint16> *stereo, QString *reason);
