#include "wave_decoder.h"

#include "sound_format.h"
#include "sound_gate.h"

#include <QtEndian>

#include "sdl_library.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr quint16 tagPcm = 0x0001;
constexpr quint16 tagMsAdpcm = 0x0002;
constexpr quint16 tagFloat = 0x0003;
constexpr quint16 tagImaAdpcm = 0x0011;
constexpr quint16 tagExtensible = 0xfffe;
// What SDL's reader may hold at once for one file (ADPCM grows fourfold as it is decoded).
constexpr qint64 decodedLimit = 256 * 1024 * 1024;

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

} // namespace

QString checkWaveBytes(const QByteArray &data, WaveLayout *layout)
{
    const char *const p = data.constData();
    const qint64 size = data.size();
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return refused("RIFF/WAVE 形式の Wave ファイルではありません");

    WaveLayout w;
    bool haveFormat = false;
    qint64 at = 12;
    for (;;) {
        if (at + 8 > size)
            return refused(haveFormat ? "音のデータ（data チャンク）がありません"
                                      : "形式（fmt チャンク）がありません");
        const qint64 length = u32(p + at + 4);
        const qint64 body = at + 8;
        if (body + length > size)
            return refused("チャンクがファイルの外にはみ出しています");
        if (std::memcmp(p + at, "fmt ", 4) == 0) {
            if (haveFormat)
                return refused("形式（fmt チャンク）が二つあります");
            if (length < 16)
                return refused("形式（fmt チャンク）が短すぎます");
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
        } else if (std::memcmp(p + at, "data", 4) == 0) {
            if (!haveFormat)
                return refused("形式（fmt チャンク）が音のデータより後にあります");
            w.dataOffset = body;
            w.dataBytes = length;
            break;
        }
        at = body + length + (length & 1);
    }

    switch (w.formatTag) {
    case tagPcm:
        if (w.bits != 8 && w.bits != 16 && w.bits != 24 && w.bits != 32)
            return QStringLiteral("PCM のビット数 %1 には対応していません").arg(w.bits);
        break;
    case tagFloat:
        if (w.bits != 32)
            return QStringLiteral("浮動小数点のビット数 %1 には対応していません").arg(w.bits);
        break;
    case tagMsAdpcm:
    case tagImaAdpcm:
        if (w.bits != 4)
            return QStringLiteral("ADPCM のビット数 %1 には対応していません").arg(w.bits);
        break;
    default:
        return QStringLiteral("対応していない Wave の形式です（形式番号 %1）").arg(w.formatTag);
    }
    if (w.channels < 1 || w.channels > 8)
        return QStringLiteral("チャンネル数 %1 には対応していません（1〜8）").arg(w.channels);
    if (w.rate < 8000 || w.rate > 192000)
        return QStringLiteral("サンプリング周波数 %1 Hz には対応していません（8000〜192000 Hz）")
            .arg(w.rate);

    const bool adpcm = w.formatTag == tagMsAdpcm || w.formatTag == tagImaAdpcm;
    qint64 frames = 0;
    if (adpcm) {
        // Each block starts with a header per channel (7 bytes for MS, 4 for IMA) that holds
        // one or two samples; the rest holds two samples a byte. An upper bound on the frames.
        const int header = (w.formatTag == tagMsAdpcm ? 7 : 4) * w.channels;
        if (w.blockAlign <= header)
            return refused("ADPCM のブロックの大きさが正しくありません");
        const qint64 blocks = w.dataBytes / w.blockAlign + (w.dataBytes % w.blockAlign ? 1 : 0);
        if (w.dataBytes >= header)
            frames = blocks * ((w.blockAlign - header) * 2 / w.channels + 2);
    } else {
        if (w.blockAlign != w.channels * (w.bits / 8))
            return refused("ブロックの大きさがチャンネル数とビット数に合いません");
        frames = w.dataBytes / w.blockAlign;
    }
    if (frames <= 0)
        return refused("音のデータがありません");
    w.seconds = double(frames) / w.rate;
    if (frames > qint64(soundSecondsLimit) * w.rate)
        return refused("10 分より長い音です");
    if (frames * w.channels * 4 > decodedLimit)
        return refused("展開すると大きすぎます");

    if (w.formatTag == tagFloat) {
        const char *sample = p + w.dataOffset;
        for (qint64 i = 0; i < frames * w.channels; ++i, sample += 4) {
            float value;
            std::memcpy(&value, sample, 4);
            if (!std::isfinite(value))
                return refused("数でない値（NaN や無限大）の入った音です");
        }
    }
    if (layout)
        *layout = w;
    return {};
}

bool decodeWave(const QByteArray &data, std::vector<qint16> *stereo, QString *reason)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    WaveLayout layout;
    if (const QString why = checkWaveBytes(data, &layout); !why.isEmpty())
        return fail(why);

    // Held to the end of the decoding: the decoded buffer is SDL's until freed.
    const SdlHold sdl(SdlLibrary::Use::ForGood);
    if (!sdl)
        return fail(QStringLiteral("Wave を読み込めません"));
    SDL_RWops *rw = sdl->rwFromConstMem(data.constData(), int(data.size()));
    if (!rw)
        return fail(QStringLiteral("Wave を読み込めません"));
    SDL_AudioSpec spec{};
    Uint8 *buffer = nullptr;
    Uint32 bytes = 0;
    if (!sdl->loadWavRw(rw, 1, &spec, &buffer, &bytes))
        return fail(
            QStringLiteral("Wave を読み込めません（%1）").arg(QString::fromUtf8(sdl->getError())));

    const int channels = spec.channels;
    const int sampleBytes = SDL_AUDIO_BITSIZE(spec.format) / 8;
    const qint64 frames =
        channels > 0 && sampleBytes > 0 ? qint64(bytes) / (channels * sampleBytes) : 0;
    // One sample of the decoded buffer as a number from -1 to 1.
    auto sampleAt = [&](qint64 index) -> float {
        const Uint8 *at = buffer + index * sampleBytes;
        switch (spec.format) {
        case AUDIO_U8:
            return (int(*at) - 128) / 128.0f;
        case AUDIO_S8:
            return qint8(*at) / 128.0f;
        case AUDIO_S16LSB:
            return qFromLittleEndian<qint16>(at) / 32768.0f;
        case AUDIO_S32LSB:
            return float(qFromLittleEndian<qint32>(at) / 2147483648.0);
        case AUDIO_F32LSB: {
            float value;
            std::memcpy(&value, at, 4);
            return value;
        }
        default:
            return 0.0f;
        }
    };
    // Mono goes to both sides; with more channels the even ones make the left, the odd ones the
    // right.
    auto frameAt = [&](qint64 f, float *l, float *r) {
        float sums[2] = {0, 0};
        for (int c = 0; c < channels; ++c)
            sums[c % 2] += sampleAt(f * channels + c);
        *l = sums[0] / float((channels + 1) / 2);
        *r = channels > 1 ? sums[1] / float(channels / 2) : *l;
    };
    const int rate = spec.freq;
    auto done = [&](bool ok, const QString &why) {
        sdl->freeWav(buffer);
        if (!ok) {
            stereo->clear();
            return fail(why);
        }
        return true;
    };
    if (spec.format != AUDIO_U8 && spec.format != AUDIO_S8 && spec.format != AUDIO_S16LSB &&
        spec.format != AUDIO_S32LSB && spec.format != AUDIO_F32LSB)
        return done(false, QStringLiteral("Wave の展開形式に対応していません"));
    if (frames <= 0 || rate < 8000 || rate > 192000)
        return done(false, QStringLiteral("音のデータがありません"));

    // Linear interpolation to the output rate, in 32.32 fixed point so the position never
    // drifts.
    const qint64 outFrames = std::max<qint64>(1, frames * outputRate / rate);
    const quint64 step = (quint64(rate) << 32) / outputRate;
    auto toS16 = [](float v) { return qint16(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); };
    stereo->assign(size_t(outFrames) * 2, 0);
    quint64 position = 0;
    for (qint64 i = 0; i < outFrames; ++i, position += step) {
        const auto index = std::min(qint64(position >> 32), frames - 1);
        const float fraction = float(position & 0xffffffffu) / 4294967296.0f;
        float l0, r0, l1, r1;
        frameAt(index, &l0, &r0);
        frameAt(std::min(index + 1, frames - 1), &l1, &r1);
        const float l = l0 + (l1 - l0) * fraction;
        const float r = r0 + (r1 - r0) * fraction;
        if (!std::isfinite(l) || !std::isfinite(r))
            return done(false, QStringLiteral("数でない値（NaN や無限大）の入った音です"));
        (*stereo)[size_t(i) * 2] = toS16(l);
        (*stereo)[size_t(i) * 2 + 1] = toS16(r);
    }
    return done(true, {});
}
