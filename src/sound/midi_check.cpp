#include "midi_check.h"

#include "sound_gate.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

QString refused(const char *why)
{
    return QString::fromUtf8(why);
}

// Reads one track chunk's events, collecting the tempo changes by tick and the track's length.
class TrackWalker
{
public:
    // The caller must already know that length bytes from begin lie inside the file.
    TrackWalker(const uchar *begin, qint64 length) : p_(begin), end_(begin + length) {}

    // firstNote: the tick of the track's first sounding note, or -1.
    QString walk(std::map<qint64, quint32> *tempos, qint64 *endTick, qint64 *firstNote)
    {
        qint64 tick = 0;
        int running = -1; // the status of the last channel message, for running status
        while (p_ < end_) {
            quint32 delta = 0;
            if (!number(&delta))
                return refused("可変長の数値が 4 バイトを超えるか、トラックの外にはみ出しています");
            tick += delta;
            if (p_ >= end_)
                return refused("イベントがトラックの外にはみ出しています");
            int status = *p_;
            if (status & 0x80) {
                ++p_;
            } else if (running < 0) {
                return refused("ランニングステータスの前にステータスがありません");
            } else {
                status = running;
            }
            if (status < 0xf0) {
                running = status;
                const int bytes = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;
                if (end_ - p_ < bytes)
                    return refused("イベントがトラックの外にはみ出しています");
                for (int i = 0; i < bytes; ++i) {
                    if (p_[i] & 0x80)
                        return refused("イベントのデータが正しくありません");
                }
                if ((status & 0xf0) == 0x90 && p_[1] > 0 && *firstNote < 0)
                    *firstNote = tick;
                p_ += bytes;
                continue;
            }
            // Sysex and meta events cancel running status.
            running = -1;
            if (status == 0xf0) {
                quint32 length = 0;
                if (!number(&length) || quint64(end_ - p_) < length)
                    return refused(
                        "システムエクスクルーシブの長さがトラックの外にはみ出しています");
                p_ += length;
            } else if (status == 0xff) {
                if (p_ >= end_)
                    return refused("イベントがトラックの外にはみ出しています");
                const int type = *p_++;
                quint32 length = 0;
                if (!number(&length) || quint64(end_ - p_) < length)
                    return refused("メタイベントの長さがトラックの外にはみ出しています");
                // FluidSynth refuses these with any other length.
                if ((type == 0x2f && length != 0) || (type == 0x51 && length != 3) ||
                    (type == 0x54 && length != 5) || (type == 0x58 && length != 4) ||
                    (type == 0x59 && length != 2))
                    return refused("メタイベントの長さが正しくありません");
                if (type == 0x51) {
                    const quint32 tempo = quint32(p_[0]) << 16 | quint32(p_[1]) << 8 | p_[2];
                    if (tempo == 0)
                        return refused("テンポが 0 です");
                    (*tempos)[tick] = tempo;
                }
                p_ += length;
                if (type == 0x2f)
                    break; // FluidSynth reads no further than the end of the track
            } else {
                // F7 (a sysex continuation or escape) and the system messages: FluidSynth
                // takes them for an unknown event and stops.
                return refused("このファイルのシステムメッセージ（F7 など）には対応していません");
            }
        }
        *endTick = tick;
        return {};
    }

private:
    // A variable-length number: at most four bytes, inside the track.
    bool number(quint32 *value)
    {
        *value = 0;
        // Seven bits a byte, highest first, the top bit saying that more follow: 81 48 gives 1 *
        // 128 + 72 = 200. Four bytes fill at most 28 bits, so the value cannot overflow.
        for (int i = 0; i < 4; ++i) {
            if (p_ >= end_)
                return false;
            const uchar byte = *p_++;
            *value = (*value << 7) | (byte & 0x7f);
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }

    const uchar *p_;
    const uchar *end_;
};

} // namespace

QString checkMidiBytes(const QByteArray &data, double *seconds)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const qint64 size = data.size();
    if (size < 14 || std::memcmp(p, "MThd", 4) != 0)
        return refused("標準 MIDI ファイルではありません");
    if (qFromBigEndian<quint32>(p + 4) != 6)
        return refused("MIDI ファイルのヘッダーの長さが 6 ではありません");
    const quint16 format = qFromBigEndian<quint16>(p + 8);
    const quint16 tracks = qFromBigEndian<quint16>(p + 10);
    const quint16 division = qFromBigEndian<quint16>(p + 12);
    if (format > 1)
        return QStringLiteral("MIDI ファイルの形式 %1 には対応していません（0 と 1 のみ）")
            .arg(format);
    if (division & 0x8000)
        return refused("SMPTE の時間単位の MIDI ファイルには対応していません");
    if (division == 0)
        return refused("MIDI ファイルの時間単位が 0 です");
    if (tracks == 0)
        return refused("MIDI ファイルにトラックがありません");

    std::map<qint64, quint32> tempos; // tick → microseconds per quarter note
    qint64 endTick = 0;
    qint64 firstNote = -1; // over every track
    qint64 at = 14;
    for (int found = 0; found < tracks;) {
        if (at + 8 > size)
            return refused("トラックがファイルの外にはみ出しているか、足りません");
        const qint64 length = qFromBigEndian<quint32>(p + at + 4);
        if (at + 8 + length > size)
            return refused("トラックがファイルの外にはみ出しています");
        // The format lets a reader skip chunks of other kinds, but FluidSynth gives up on them.
        if (std::memcmp(p + at, "MTrk", 4) != 0)
            return refused("MIDI ファイルのトラックの間に未知のチャンクがあります");
        {
            qint64 trackEnd = 0;
            qint64 trackNote = -1;
            TrackWalker walker(p + at + 8, length);
            if (const QString why = walker.walk(&tempos, &trackEnd, &trackNote); !why.isEmpty())
                return why;
            endTick = std::max(endTick, trackEnd);
            if (trackNote >= 0 && (firstNote < 0 || trackNote < firstNote))
                firstNote = trackNote;
            ++found;
        }
        at += 8 + length;
    }
    if (firstNote < 0)
        return refused("音符が一つもありません");

    // The time of a tick: the tempo map from every track, 120 beats per minute until the first.
    const auto microsecondsAt = [&](qint64 end) {
        double microseconds = 0;
        qint64 tick = 0;
        quint32 tempo = 500000;
        for (const auto &[where, next] : tempos) {
            if (where >= end)
                break;
            microseconds += double(where - tick) * tempo / division;
            tick = where;
            tempo = next;
        }
        return microseconds + double(end - tick) * tempo / division;
    };
    if (seconds)
        *seconds = microsecondsAt(endTick) / 1e6;
    // A song of any length plays in pieces, but one whose first note comes this late would
    // sound nothing at its cue (a delta of days before it).
    if (microsecondsAt(firstNote) > firstNoteSecondsLimit * 1e6)
        return QStringLiteral("最初の音符が %1 秒より後にあります").arg(firstNoteSecondsLimit);
    return {};
}
