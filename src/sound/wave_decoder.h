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
    // At most this many frames are in the data when the gate saw all of it; otherwise what the
    // part it saw promises for the rest (exact for fixed-size frames, a guess for MPEG).
    qint64 frames = 0;
    double seconds = 0;
    // The gate saw the whole file; false when it saw its head only and the rest is read while
    // it plays.
    bool whole = true;
};

// Walks a RIFF WAVE file: a known encoding (PCM of 8 to 32 bits, float of 32 or 64, A-law,
// mu-law, MS and IMA ADPCM, GSM 6.10, MPEG layer III, plain or extensible), 1 to 8 channels,
// 8000 to 192000 Hz, every chunk before the sound data inside the file, some sound, and only
// finite float samples. A data chunk whose size field is 0 or runs past the end (a writer that
// never came back to fill it in, one that wrote to a pipe, a file cut short) holds what the
// file holds after its header. With fileSize larger than the bytes, they are the head of a
// file of that size: every chunk before the sound data must be in them, and the float samples
// past them are checked as they are decoded. Returns the reason (Japanese) it refuses the
// bytes, or empty.
QString checkWaveBytes(const QByteArray &data, WaveLayout *layout = nullptr, qint64 fileSize = -1);

class SndfileWaveReader;

// Converts what a reader decodes to the output's format, 48000 Hz interleaved stereo signed
// 16-bit, by linear interpolation in 32.32 fixed point (the position never drifts), a piece at
// a time: only the source frames not yet passed are held, so a file of any length converts in
// the memory of a piece, and converting in pieces of any size gives the same samples.
//
// Threads: one thread at a time, with its reader.
class WaveConverter
{
public:
    enum class Result {
        More,       // there is more after what was appended
        End,        // the sound ended with what was appended
        NotANumber, // a sample decoded to NaN or infinity: nothing more plays
    };
    // At most `longest` output frames in all, or no bound when negative.
    WaveConverter(SndfileWaveReader &reader, qint64 longest);
    // Appends up to `frames` output frames to stereo.
    Result convert(std::vector<qint16> *stereo, qint64 frames);
    qint64 produced() const { return produced_; }

private:
    SndfileWaveReader &reader_;
    qint64 longest_;
    quint64 step_;
    std::vector<float> held_; // stereo source frames from heldFrom_ on
    qint64 heldFrom_ = 0;
    quint64 position_ = 0; // of the next output frame, in source frames, 32.32
    qint64 produced_ = 0;  // output frames so far
    qint64 total_ = 0;     // source frames read
    bool readerDone_ = false;
    qint64 outFrames_ = 0; // once the reader is done: the output's length
};

// Decodes a whole Wave file that passed checkWaveBytes with libsndfile, at most the frames the
// gate found, and converts it to the output's format. False with the reason when libsndfile
// cannot be loaded, refuses the file or it decodes to nothing.
bool decodeWave(const QByteArray &data, std::vector<qint16> *stereo, QString *reason);
