#pragma once

// The one way the tests and the benchmarks find sounds in a recording of the output and judge
// them: an envelope of block peaks, the sounds it shows (start and end to the frame), and what a
// sound holds (its level and its frequency). Recordings are in the format the devices open
// (sound/sound_format.h): outputRate, stereo, signed 16-bit; a track is one sample per frame.

#include "sound/sound_format.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace recorded_sound {

constexpr double msOf(qint64 frames)
{
    return double(frames) * 1000.0 / outputRate;
}

// Per frame, whichever of the two channels is the louder, so a sound on either one is found.
inline std::vector<qint16> loudestChannel(const QByteArray &stereo)
{
    const auto *samples = reinterpret_cast<const qint16 *>(stereo.constData());
    std::vector<qint16> track(size_t(stereo.size()) / 4);
    for (size_t i = 0; i < track.size(); ++i) {
        const qint16 l = samples[2 * i], r = samples[2 * i + 1];
        track[i] = std::abs(int(l)) >= std::abs(int(r)) ? l : r;
    }
    return track;
}

// What counts as a sound. A block whose peak reaches `loud` is loud (a block, not a frame, so a
// wave's zero crossings do not split it); a sound ends after `quietFrames` of quiet blocks.
//
// A sound can also start inside another one that holds one level all through (a square wave, as
// the long quiet Wave under a count-down beep; a null sink neither resamples nor changes the
// volume, so alone it stays exactly at +/- that level): where `bedLevel` is set, a loud frame
// whose magnitude lies `bedTolerance` or more off it is foreign to that sound, and a block with
// one, after `quietFrames` of blocks without any, starts a sound of its own at that frame; the
// sound before it ends there. A sound mixed into the bed and one that takes its place are both
// found so.
struct SoundRule
{
    int loud = 1000;
    qint64 blockFrames = 480;
    qint64 quietFrames = outputRate / 10;
    int bedLevel = 0; // 0: no bed
    int bedTolerance = 0;
};

// A sound from its first loud frame to one past its last.
struct Sound
{
    qint64 start;
    qint64 end;
    qint64 frames() const { return end - start; }
};

// The peak magnitude of each block of the track (the last block may be short).
inline std::vector<int> peakEnvelope(const std::vector<qint16> &track, qint64 blockFrames)
{
    std::vector<int> peaks;
    for (size_t b = 0; b < track.size(); b += size_t(blockFrames)) {
        int peak = 0;
        for (size_t i = b; i < std::min(track.size(), b + size_t(blockFrames)); ++i)
            peak = std::max(peak, std::abs(int(track[i])));
        peaks.push_back(peak);
    }
    return peaks;
}

// The sounds of a track, found on its envelope, then placed to the frame inside their first and
// last loud blocks (or at the first foreign frame, for one that starts over a bed).
inline std::vector<Sound> findSounds(const std::vector<qint16> &track, const SoundRule &rule = {})
{
    const std::vector<int> peaks = peakEnvelope(track, rule.blockFrames);
    const qint64 quietBlocksToEnd = (rule.quietFrames + rule.blockFrames - 1) / rule.blockFrames;
    const auto foreign = [&rule](qint16 sample) {
        const int level = std::abs(int(sample));
        return level >= rule.loud && std::abs(level - rule.bedLevel) >= rule.bedTolerance;
    };
    std::vector<Sound> found;
    qint64 quiet = quietBlocksToEnd;
    qint64 plain = quietBlocksToEnd; // blocks since the last one with a foreign frame
    for (size_t b = 0; b < peaks.size(); ++b) {
        if (peaks[b] < rule.loud) {
            ++quiet;
            ++plain;
            continue;
        }
        const qint64 from = qint64(b) * rule.blockFrames;
        const qint64 to = std::min(qint64(track.size()), from + rule.blockFrames);
        qint64 first = from, last = to - 1;
        while (std::abs(int(track[size_t(first)])) < rule.loud)
            ++first;
        while (std::abs(int(track[size_t(last)])) < rule.loud)
            --last;
        qint64 firstForeign = -1;
        for (qint64 i = first; rule.bedLevel > 0 && i <= last && firstForeign < 0; ++i) {
            if (foreign(track[size_t(i)]))
                firstForeign = i;
        }
        if (quiet >= quietBlocksToEnd) {
            found.push_back({first, last + 1});
        } else if (firstForeign >= 0 && plain >= quietBlocksToEnd) {
            found.back().end = firstForeign;
            found.push_back({firstForeign, last + 1});
        }
        found.back().end = last + 1;
        quiet = 0;
        plain = firstForeign >= 0 ? 0 : plain + 1;
    }
    return found;
}

inline std::vector<qint64> onsets(const std::vector<qint16> &track, const SoundRule &rule = {})
{
    std::vector<qint64> starts;
    for (const Sound &s : findSounds(track, rule))
        starts.push_back(s.start);
    return starts;
}

// A recording read in pieces as they came (a monitor's recorder on a pipe or a stream), each
// stamped when it arrived: how many frames had come with it, in all, and when. A frame's time is
// that of the piece that brought it less the frames after it in that piece, at the sink's pace:
// a sink may render in bursts (a null sink that has just woken runs far ahead), so no one line
// through all the pieces fits.
struct Arrival
{
    qint64 atNs;
    qint64 framesSoFar;
};

// The time of a frame (nanoseconds, on the arrivals' clock), or -1 for one that never came.
inline qint64 arrivalNs(const std::vector<Arrival> &arrivals, qint64 frame)
{
    const auto piece =
        std::upper_bound(arrivals.begin(), arrivals.end(), frame,
                         [](qint64 f, const Arrival &a) { return f < a.framesSoFar; });
    if (piece == arrivals.end())
        return -1;
    return piece->atNs - (piece->framesSoFar - frame) * 1000000000 / outputRate;
}

// The time of a frame on the sink's own pace, for a sink that renders steadily in blocks (one
// that is awake): a piece comes some time after its frames were rendered, never before, and a
// piece that ends inside a block comes as late as the block's end. So of the pieces that brought
// frames within windowFrames of this one, the earliest line through them is the sink's: it runs
// a block before the frames are played (add the sink's latency). -1 for a frame that never came.
inline qint64 paceNs(const std::vector<Arrival> &arrivals, qint64 frame, qint64 windowFrames)
{
    if (arrivalNs(arrivals, frame) < 0)
        return -1;
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const Arrival &a : arrivals) {
        if (a.framesSoFar < frame - windowFrames || a.framesSoFar > frame + windowFrames)
            continue;
        earliest = std::min(earliest, a.atNs - (a.framesSoFar - frame) * 1000000000 / outputRate);
    }
    return earliest == std::numeric_limits<qint64>::max() ? arrivalNs(arrivals, frame) : earliest;
}

// The share of the counted frames of [from, to) whose magnitude lies within `tolerance` of
// `level`; every frame counts when no `counted` is given. 0 when none counts.
inline double shareAtLevel(const std::vector<qint16> &track, qint64 from, qint64 to, int level,
                           int tolerance, const std::function<bool(qint64)> &counted = {})
{
    qint64 frames = 0, atLevel = 0;
    for (qint64 i = std::max<qint64>(0, from); i < std::min(to, qint64(track.size())); ++i) {
        if (counted && !counted(i))
            continue;
        ++frames;
        atLevel += std::abs(std::abs(int(track[size_t(i)])) - level) <= tolerance;
    }
    return frames ? double(atLevel) / double(frames) : 0.0;
}

// The frequency of [from, to) from its sign changes (zeros skipped), for a tone or a square
// wave; the frames `counted` leaves out are skipped as if they were not there.
inline double frequencyHz(const std::vector<qint16> &track, qint64 from, qint64 to,
                          const std::function<bool(qint64)> &counted = {})
{
    qint64 frames = 0, changes = 0;
    int sign = 0;
    for (qint64 i = std::max<qint64>(0, from); i < std::min(to, qint64(track.size())); ++i) {
        if (counted && !counted(i)) {
            sign = 0;
            continue;
        }
        ++frames;
        const int s = track[size_t(i)] > 0 ? 1 : track[size_t(i)] < 0 ? -1 : 0;
        if (s != 0 && sign != 0 && s != sign)
            ++changes;
        if (s != 0)
            sign = s;
    }
    return frames ? double(changes) / 2.0 / (double(frames) / outputRate) : 0.0;
}

} // namespace recorded_sound
