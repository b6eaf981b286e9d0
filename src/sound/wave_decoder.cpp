/*
 * Judges a Wave file by its header and turns its sound into 48000 Hz stereo 16-bit. checkWaveBytes
 * walks the chunks up to the sound data, checks the format and measures frames and seconds into a
 * WaveLayout. That layout limits what the reader takes from the file, and its seconds limit the
 * WaveConverter, which pulls float frames from the reader and resamples them by linear
 * interpolation. decodeWave runs these in that order; the reader must be open before the converter
 * is made, because the constructor takes its rate.
 */
#include "wave_decoder.h"

#include "sndfile_reader.h"
#include "sound_format.h"
#include "sound_gate.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr quint16 tagPcm = 0x0001;
constexpr quint16 tagMsAdpcm = 0x0002;
constexpr quint16 tagFloat = 0x0003;
constexpr quint16 tagALaw = 0x0006;
constexpr quint16 tagMuLaw = 0x0007;
constexpr quint16 tagImaAdpcm = 0x0011;
constexpr quint16 tagGsm610 = 0x0031;
constexpr quint16 tagMpegLayer3 = 0x0055;
constexpr quint16 tagExtensible = 0xfffe;
// A GSM 6.10 block in a Wave file: two frames of 160 samples in 65 bytes.
constexpr int gsmBlockBytes = 65;
constexpr int gsmBlockFrames = 320;

quint16 u16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

QString refused(const char *why)
{
    return QString::fromUtf8(why);
}

// The MPEG layer III frames of a stretch of bytes: how many samples they hold (per channel) and
// the rate of the first. Bytes between frames (tags, junk) are skipped, as decoders do.
struct MpegFrames
{
    qint64 samples = 0;
    int rate = 0;
};

// Tries a frame header at each byte and moves on by one when it does not fit, or by the whole
// frame when it does. Only headers are read, nothing is decoded.
MpegFrames walkMpegFrames(const unsigned char *p, qint64 size)
{
    static const int mpeg1Kbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                      112, 128, 160, 192, 224, 256, 320, 0};
    static const int mpeg2Kbps[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                      64, 80, 96, 112, 128, 144, 160, 0};
    static const int mpeg1Rates[4] = {44100, 48000, 32000, 0};
    MpegFrames out;
    qint64 at = 0;
    while (at + 4 <= size) {
        const unsigned b1 = p[at + 1], b2 = p[at + 2];
        const unsigned version = (b1 >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
        const unsigned layer = (b1 >> 1) & 3;   // 1: layer III
        const int kbps = version == 3 ? mpeg1Kbps[b2 >> 4] : mpeg2Kbps[b2 >> 4];
        // The lower versions halve and quarter the MPEG 1 rates: 44100 becomes 22050 for version 2
        // and 11025 for 2.5. The reserved index stays 0 under the shift.
        const int rate = mpeg1Rates[(b2 >> 2) & 3] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
        // A zero rate has to be turned away here, since the frame length below divides by it. A
        // zero bit rate would give a frame with no length.
        if (p[at] != 0xff || (b1 & 0xe0) != 0xe0 || version == 1 || layer != 1 || kbps == 0 ||
            rate == 0) {
            ++at;
            continue;
        }
        // At 128 kbps and 44100 Hz this is 144 * 128000 / 44100 = 417 bytes, or 418 with the
        // padding bit.
        const qint64 bytes = qint64(version == 3 ? 144 : 72) * kbps * 1000 / rate + ((b2 >> 1) & 1);
        // A last frame that is cut off is not counted.
        if (at + bytes > size)
            break;
        out.samples += version == 3 ? 1152 : 576;
        if (out.rate == 0)
            out.rate = rate;
        at += bytes;
    }
    return out;
}

} // namespace

QString checkWaveBytes(const QByteArray &data, WaveLayout *layout, qint64 fileSize)
{
    const char *const p = data.constData();
    // What the bytes hold, and what the file holds: more when the bytes are its head.
    const qint64 held = data.size();
    const qint64 size = std::max(fileSize, held);
    if (held < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return refused("RIFF/WAVE 形式の Wave ファイルではありません");

    WaveLayout w;
    w.whole = size == held;
    bool haveFormat = false;
    qint64 at = 12;
    // Each turn moves at least 8 bytes on, and a 32-bit length added in 64 bits cannot wrap, so
    // the walk ends at the data chunk or with a refusal.
    for (;;) {
        if (at + 8 > size)
            return refused(haveFormat ? "音のデータ（data チャンク）がありません"
                                      : "形式（fmt チャンク）がありません");
        // The file goes on, but the bytes at hand do not: the sound data starts beyond the head.
        if (at + 8 > held)
            return refused("音のデータの前のチャンクが大きすぎます");
        const qint64 length = u32(p + at + 4);
        const qint64 body = at + 8;
        const bool isData = std::memcmp(p + at, "data", 4) == 0;
        // The data chunk is let past, because its size may be wrong and is corrected below.
        if (!isData && body + length > size)
            return refused("チャンクがファイルの外にはみ出しています");
        if (std::memcmp(p + at, "fmt ", 4) == 0) {
            if (haveFormat)
                return refused("形式（fmt チャンク）が二つあります");
            if (length < 16)
                return refused("形式（fmt チャンク）が短すぎます");
            // No more than the first 40 bytes of the chunk are looked at, so a longer one need not
            // be held in full.
            if (body + std::min<qint64>(length, 40) > held)
                return refused("音のデータの前のチャンクが大きすぎます");
            haveFormat = true;
            w.formatTag = u16(p + body);
            w.channels = u16(p + body + 2);
            w.rate = u32(p + body + 4);
            w.blockAlign = u16(p + body + 12);
            w.bits = u16(p + body + 14);
            if (w.formatTag == tagExtensible) {
                // The sub-format GUID's first two bytes are the tag of the data.
                if (length < 40 || u16(p + body + 16) < 22)
                    return refused("拡張形式（WAVE_FORMAT_EXTENSIBLE）の記述が足りません");
                w.formatTag = u16(p + body + 24);
                static const char tail[14] = {0x00, 0x00,       0x00,       0x00, 0x10,
                                              0x00, char(0x80), 0x00,       0x00, char(0xaa),
                                              0x00, 0x38,       char(0x9b), 0x71};
                if (std::memcmp(p + body + 26, tail, sizeof tail) != 0 ||
                    (w.formatTag != tagPcm && w.formatTag != tagFloat))
                    return refused("対応していない拡張形式の Wave です");
            }
        } else if (isData) {
            if (!haveFormat)
                return refused("形式（fmt チャンク）が音のデータより後にあります");
            w.dataOffset = body;
            // A size of 0 (the header written first and never again) or one past the end (a
            // writer to a pipe writes 0xFFFFFFFF; a file cut short): the sound is what follows.
            w.dataBytes = length == 0 || body + length > size ? size - body : length;
            break;
        }
        // Chunks start at even offsets: one of 5 bytes is followed by a padding byte that its
        // length leaves out.
        at = body + length + (length & 1);
    }

    switch (w.formatTag) {
    case tagPcm:
        if (w.bits != 8 && w.bits != 16 && w.bits != 24 && w.bits != 32)
            return QStringLiteral("PCM のビット数 %1 には対応していません").arg(w.bits);
        break;
    case tagFloat:
        if (w.bits != 32 && w.bits != 64)
            return QStringLiteral("浮動小数点のビット数 %1 には対応していません").arg(w.bits);
        break;
    case tagALaw:
    case tagMuLaw:
        if (w.bits != 8)
            return QStringLiteral("A-law と μ-law のビット数 %1 には対応していません").arg(w.bits);
        break;
    case tagMsAdpcm:
    case tagImaAdpcm:
        if (w.bits != 4)
            return QStringLiteral("ADPCM のビット数 %1 には対応していません").arg(w.bits);
        break;
    case tagGsm610:
    case tagMpegLayer3:
        break;
    default:
        return QStringLiteral("対応していない Wave の形式です（形式番号 %1）").arg(w.formatTag);
    }
    if (w.channels < 1 || w.channels > 8)
        return QStringLiteral("チャンネル数 %1 には対応していません（1〜8）").arg(w.channels);
    // The lower bound also keeps the division that gives the seconds away from zero.
    if (w.rate < 8000 || w.rate > 192000)
        return QStringLiteral("サンプリング周波数 %1 Hz には対応していません（8000〜192000 Hz）")
            .arg(w.rate);

    qint64 frames = 0;
    // The rate the frames count at: the stream's own for MPEG, whose decoder follows it.
    qint64 framesRate = w.rate;
    if (w.formatTag == tagMsAdpcm || w.formatTag == tagImaAdpcm) {
        // Each block starts with a header per channel (7 bytes for MS, 4 for IMA) that holds
        // one or two samples; the rest holds two samples a byte. An upper bound on the frames.
        const int header = (w.formatTag == tagMsAdpcm ? 7 : 4) * w.channels;
        // A block must hold more than its headers. This also rules out a block size of 0 before
        // the division below.
        if (w.blockAlign <= header)
            return refused("ADPCM のブロックの大きさが正しくありません");
        const qint64 blocks = w.dataBytes / w.blockAlign + (w.dataBytes % w.blockAlign ? 1 : 0);
        // A mono MS block of 256 bytes counts (256 - 7) * 2 + 2 = 500 frames. A block begun at the
        // end counts in full, but data shorter than one header counts nothing and is refused
        // below.
        if (w.dataBytes >= header)
            frames = blocks * ((w.blockAlign - header) * 2 / w.channels + 2);
    } else if (w.formatTag == tagGsm610) {
        if (w.channels != 1)
            return refused("GSM 6.10 はモノラルのものだけに対応しています");
        if (w.blockAlign != gsmBlockBytes)
            return refused("GSM 6.10 のブロックの大きさが正しくありません");
        // Only full blocks count: 1000 bytes hold 15 of them, so 4800 frames.
        frames = w.dataBytes / gsmBlockBytes * gsmBlockFrames;
    } else if (w.formatTag == tagMpegLayer3) {
        if (w.channels > 2)
            return refused("MPEG のチャンネル数は 2 までです");
        // Of a file seen in part, the frames of the part seen promise as many for the rest.
        const qint64 seen = std::clamp<qint64>(held - w.dataOffset, 0, w.dataBytes);
        const MpegFrames mpeg =
            walkMpegFrames(reinterpret_cast<const unsigned char *>(p + w.dataOffset), seen);
        // With 1 MiB seen of 10 MiB of sound, the samples counted are multiplied by ten. Seeing
        // none of the sound gives 0, which is refused below.
        frames = seen > 0 ? qint64(double(mpeg.samples) * double(w.dataBytes) / double(seen)) : 0;
        if (mpeg.rate)
            framesRate = mpeg.rate;
    } else {
        // For 16-bit stereo this must be 4. As channels and bits have passed their checks, the
        // block size is not 0 when it divides below.
        if (w.blockAlign != w.channels * (w.bits / 8))
            return refused("ブロックの大きさがチャンネル数とビット数に合いません");
        frames = w.dataBytes / w.blockAlign;
    }
    if (frames <= 0)
        return refused("音のデータがありません");
    w.frames = frames;
    w.seconds = double(frames) / double(framesRate);

    if (w.formatTag == tagFloat) {
        // The samples the bytes hold; those of a file's rest are checked as they are decoded.
        const char *sample = p + w.dataOffset;
        const int bytes = w.bits / 8;
        const qint64 samples =
            std::min(frames * w.channels, std::max<qint64>(held - w.dataOffset, 0) / bytes);
        for (qint64 i = 0; i < samples; ++i, sample += bytes) {
            double value;
            if (bytes == 4) {
                float single;
                // Copied rather than read through a cast pointer, as the sound data may start at
                // an address not aligned for a float.
                std::memcpy(&single, sample, 4);
                value = single;
            } else {
                std::memcpy(&value, sample, 8);
            }
            if (!std::isfinite(value))
                return refused("数でない値（NaN や無限大）の入った音です");
        }
    }
    // Reached only when everything passed; a refusal leaves the caller's layout as it was.
    if (layout)
        *layout = w;
    return {};
}

// The step is the number of source frames per output frame, with 32 bits of fraction: 44100 Hz
// gives 0.91875, held as 3946001203. A negative longest means no limit.
WaveConverter::WaveConverter(SndfileWaveReader &reader, qint64 longest)
    : reader_(reader), longest_(longest),
      step_(reader.rate() > 0 ? (quint64(reader.rate()) << 32) / outputRate : 0)
{
}

// Appends up to the given number of output frames and can be called again to go on, since the
// position and the held source frames outlast the call. held_ is a sliding window whose first
// frame has the source index heldFrom_.
WaveConverter::Result WaveConverter::convert(std::vector<qint16> *stereo, qint64 frames)
{
    constexpr qint64 readFrames = 4096;
    // Full scale is 32767 on both sides, so -1.0 becomes -32767. The clamp cannot tame a NaN,
    // which is why the caller's check comes before this.
    auto toS16 = [](float v) { return qint16(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); };
    const qint64 target = produced_ + frames;
    while (produced_ < target) {
        if (longest_ >= 0 && produced_ >= longest_)
            return Result::End;
        qint64 index = qint64(position_ >> 32);
        qint64 next = index + 1;
        const qint64 heldEnd = heldFrom_ + qint64(held_.size() / 2);
        // Interpolation needs two neighbouring frames, so the window is refilled as soon as the
        // second is missing, and the loop then tries the same output frame again.
        if (!readerDone_ && next >= heldEnd) {
            // Every frame before this output's first is passed for good.
            const qint64 keepFrom = std::min(index, heldEnd - 1);
            // The last held frame is kept even when the position is already past it: at 192000 Hz
            // the step is 4, so index 4096 can be wanted with 4096 frames held, and frame 4095
            // stays. If the reader then has no more, that frame is the one the end falls back on.
            if (keepFrom > heldFrom_) {
                held_.erase(held_.begin(), held_.begin() + (keepFrom - heldFrom_) * 2);
                heldFrom_ = keepFrom;
            }
            const qint64 got = reader_.readStereo(&held_, readFrames);
            if (got > 0) {
                total_ += got;
            } else {
                readerDone_ = true;
                // The last frame stands in for the one after it, up to the sound's own length.
                outFrames_ = total_ * outputRate / std::max(reader_.rate(), 1);
                // A sound so short that its length rounds down to 0 still gives one frame.
                if (total_ > 0)
                    outFrames_ = std::max<qint64>(outFrames_, 1);
                if (longest_ >= 0)
                    outFrames_ = std::min(outFrames_, longest_);
            }
            continue;
        }
        if (readerDone_) {
            // Leaving on a total of 0 also keeps the indexes below from becoming -1.
            if (produced_ >= outFrames_ || total_ == 0)
                return Result::End;
            index = std::min(index, total_ - 1);
            next = std::min(next, total_ - 1);
        }
        // The second output frame of a 44100 Hz sound lies at 0.91875, so it takes about 8% of
        // source frame 0 and 92% of frame 1.
        const float fraction = float(position_ & 0xffffffffu) / 4294967296.0f;
        const float *a = &held_[size_t(index - heldFrom_) * 2];
        const float *b = &held_[size_t(next - heldFrom_) * 2];
        const float l = a[0] + (b[0] - a[0]) * fraction;
        const float r = a[1] + (b[1] - a[1]) * fraction;
        // Frames appended earlier stay in the vector; it is up to the caller to discard them.
        if (!std::isfinite(l) || !std::isfinite(r))
            return Result::NotANumber;
        stereo->push_back(toS16(l));
        stereo->push_back(toS16(r));
        ++produced_;
        position_ += step_;
    }
    // The end can be reported together with the last frames. If the reader has not yet run dry,
    // More is returned and the next call may append nothing.
    if (readerDone_ && produced_ >= outFrames_)
        return Result::End;
    return Result::More;
}

bool decodeWave(const QByteArray &data, std::vector<qint16> *stereo, QString *reason)
{
    // Any failure empties the output, so no half-decoded sound is left behind.
    auto fail = [reason, stereo](const QString &why) {
        stereo->clear();
        if (reason)
            *reason = why;
        return false;
    };
    WaveLayout layout;
    if (const QString why = checkWaveBytes(data, &layout); !why.isEmpty())
        return fail(why);
    SndfileWaveReader reader;
    if (QString why; !reader.open(data, layout, &why))
        return fail(why);
    stereo->clear();
    // The rate is not 0 here, because opening refuses rates below 8000. The extra frame covers the
    // rounding down.
    stereo->reserve(size_t(reader.frames() * outputRate / reader.rate() + 1) * 2);
    // Never longer than the gate measured, whatever rate the decoder finds in the stream.
    WaveConverter converter(reader, qint64(std::ceil(layout.seconds * outputRate)) + 1);
    WaveConverter::Result result;
    do
        result = converter.convert(stereo, 1 << 16);
    while (result == WaveConverter::Result::More);
    if (result == WaveConverter::Result::NotANumber)
        return fail(QStringLiteral("数でない値（NaN や無限大）の入った音です"));
    if (stereo->empty())
        return fail(QStringLiteral("音のデータがありません"));
    return true;
}
