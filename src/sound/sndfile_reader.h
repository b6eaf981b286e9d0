#pragma once

// The Wave reader: libsndfile decodes a Wave file the gate passed, whatever its encoding, into
// frames of float stereo, piece by piece. It reads only what the gate measured: the file up to
// the end of its sound data, with its size fields as the gate found them, and at most the
// gate's count of frames, so no file takes it further than the gate's limits allow. A long file
// is read from disk as it is decoded, up to the end of its sound data.
//
// Threads: one reader is used by one thread at a time (the decode worker's, or the interface
// thread for a short file); readers on different threads share nothing but the opening, which a
// mutex of the reader's own file makes one at a time (libsndfile reports a failed open's error
// through one process-wide place).

#include "wave_decoder.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class SndfileWaveReader
{
public:
    SndfileWaveReader();
    ~SndfileWaveReader();
    SndfileWaveReader(const SndfileWaveReader &) = delete;
    SndfileWaveReader &operator=(const SndfileWaveReader &) = delete;

    // Opens the bytes of a file that passed checkWaveBytes with that layout; the bytes must
    // outlive the reader. False with the reason (Japanese) when libsndfile cannot be loaded, or
    // refuses the file.
    bool open(const QByteArray &data, const WaveLayout &layout, QString *reason);
    // Likewise from an open file (the fd must outlive the reader), read as it is decoded.
    bool open(int fd, const WaveLayout &layout, QString *reason);
    // The rate of the decoded frames (libsndfile's, from the stream for MPEG).
    int rate() const;
    // How many frames libsndfile expects, at most the gate's count.
    qint64 frames() const;
    // Appends up to `frames` frames to `stereo` as left and right pairs: mono goes to both
    // sides; with more channels the even ones make the left, the odd ones the right. Returns
    // how many it appended, 0 at the end of the sound or of the gate's count.
    qint64 readStereo(std::vector<float> *stereo, qint64 frames);

private:
    struct Open;
    bool openFrom(const char *data, int fd, const WaveLayout &layout, QString *reason);
    std::unique_ptr<Open> open_;
};
