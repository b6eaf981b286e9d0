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
    qint64 dataBytes = 0; // what the file holds of the sound data, whatever its size field says
    qint64 frames = 0;    // at most this many frames are in the data
    double seconds = 0;
};

// Walks a RIFF WAVE file: a known encoding (PCM of 8 to 32 bits, float of 32 or 64, A-law,
// mu-law, MS and IMA ADPCM, GSM 6.10, MPEG layer III, plain or extensible), 1 to 8 channels,
// 8000 to 192000 Hz, every chunk before the sound data inside the file, some sound and at most
// ten minutes of it, and only finite float samples. A data chunk whose size field is 0 or runs
// past the end (a writer that never came back to fill it in, one that wrote to a pipe, a file
// cut short) holds what the file holds after its header. Returns the reason (Japanese) it
// refuses the bytes, or empty.
QString checkWaveBytes(const QByteArray &data, WaveLayout *layout = nullptr);

// Decodes a Wave file that passed checkWaveBytes with libsndfile, at most the frames the gate
// found, and converts it to the output's format, 48000 Hz interleaved stereo signed 16-bit.
// False with the reason when libsndfile cannot be loaded, refuses the file or it decodes to
// nothing.
bool decodeWave(const QByteArray &data, std::vector<qint16> *stereo, QString *reason);
