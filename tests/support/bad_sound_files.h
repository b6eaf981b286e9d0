#pragma once

// Sound files the gate must refuse, each made small in code, with a fragment of the reason the
// gate gives for it. Shared by the gate's own test, the devices' cue test and the panel's test.

#include "audio_fixtures.h"
#include "sound/sound_gate.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bad_sound_files {

inline QByteArray le16(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

inline QByteArray le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

inline QByteArray be32(quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    return QByteArray(b, 4);
}

// A RIFF WAVE file with any header values around the given sound data.
inline QByteArray waveBytes(quint16 tag, quint16 channels, quint32 rate, quint16 bits,
                            const QByteArray &data, int blockAlign = -1)
{
    const quint16 align = blockAlign >= 0 ? quint16(blockAlign) : quint16(channels * bits / 8);
    QByteArray fmt =
        le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
    QByteArray body =
        "WAVEfmt " + le32(quint32(fmt.size())) + fmt + "data" + le32(quint32(data.size())) + data;
    if (data.size() % 2)
        body += '\0';
    return "RIFF" + le32(quint32(body.size())) + body;
}

// A standard MIDI file around raw track bodies.
inline QByteArray midiBytes(quint16 format, quint16 division, const QList<QByteArray> &tracks)
{
    char h[6];
    qToBigEndian(format, h);
    qToBigEndian(quint16(tracks.size()), h + 2);
    qToBigEndian(division, h + 4);
    QByteArray out = "MThd" + be32(6) + QByteArray(h, 6);
    for (const QByteArray &t : tracks)
        out += "MTrk" + be32(quint32(t.size())) + t;
    return out;
}

// One note from tick 0 to tick `length`, then the end of the track.
inline QByteArray noteTrack(quint32 length = 96)
{
    QByteArray t("\x00\x90\x3c\x7f", 4);
    QByteArray delta;
    delta.prepend(char(length & 0x7f));
    while (length >>= 7)
        delta.prepend(char((length & 0x7f) | 0x80));
    return t + delta + QByteArray("\x80\x3c\x00\x00\xff\x2f\x00", 7);
}

inline QByteArray floatData(const std::vector<float> &samples)
{
    QByteArray out;
    for (float s : samples) {
        quint32 bits;
        std::memcpy(&bits, &s, 4);
        out += le32(bits);
    }
    return out;
}

struct Case
{
    const char *name;
    SoundKind kind;
    const char *fileName;
    // Writes the file at path (or puts something else there); false when it cannot.
    std::function<bool(const QString &path)> make;
    const char *reason; // a fragment of the gate's reason
};

inline std::function<bool(const QString &)> bytes(const QByteArray &data)
{
    return [data](const QString &path) { return audio_fixtures::writeFile(path, data); };
}

inline std::vector<Case> cases()
{
    using K = SoundKind;
    const QByteArray tone = audio_fixtures::wavFile(audio_fixtures::squareWave(20, 8000));
    // 8-bit mono at 5 Hz: 11 KB of it is over half an hour.
    const QByteArray fewHertz = waveBytes(1, 1, 5, 8, QByteArray(11000, char(0x90)));
    const QByteArray twoHertz = waveBytes(1, 1, 2, 16, QByteArray(59000, 0x10));
    // A FLAC stream whose comment block claims more than the file holds.
    const QByteArray flac = QByteArray("fLaC\x00\x00\x00\x22", 8) + QByteArray(34, 0x11) +
                            QByteArray("\x84\x00\x10\x00", 4) + QByteArray(60, 'x');
    QByteArray module(1084, 0);
    module.replace(0, 9, "zenrik!!!");
    module.replace(1080, 4, "M.K.");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const QByteArray nanFloat =
        waveBytes(3, 1, 48000, 32, floatData({0.5f, nan, -0.5f, nan, 0.25f, 0.0f}));
    const QByteArray infFloat =
        waveBytes(3, 2, 44100, 32, floatData({0.1f, std::numeric_limits<float>::infinity(), 0, 0}));
    // A chunk before the sound data that claims more than the file holds.
    const QByteArray chunkPastEnd =
        QByteArray(tone).insert(12, QByteArray("LIST\x00\x00\x01\x00", 8));
    const double nanDouble = std::numeric_limits<double>::quiet_NaN();
    QByteArray doubles;
    for (double v : {0.5, nanDouble, -0.5, 0.0}) {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        doubles += le32(quint32(bits)) + le32(quint32(bits >> 32));
    }
    QByteArray pipeHeaderOnly = waveBytes(1, 2, 48000, 16, {});
    pipeHeaderOnly.replace(4, 4, le32(0xffffffff))
        .replace(pipeHeaderOnly.size() - 4, 4, le32(0xffffffff));
    // An MPEG layer III file whose data holds no MPEG frame.
    const QByteArray noFrames = waveBytes(0x55, 2, 44100, 0, QByteArray(4000, char(0x55)), 1);
    const QByteArray midi = audio_fixtures::midiFile(300);
    QByteArray longTrack = midi;
    longTrack.truncate(longTrack.size() - 3);
    // Five bytes with the continuation bit, where a delta time ends after four at most.
    const QByteArray endlessDelta =
        midiBytes(0, 96, {QByteArray("\x00\x90\x3c\x7f\x81\x82\x83\x84\x05\x80\x3c\x00", 12)});
    // The sysex claims 64 bytes where the track holds 4 more.
    const QByteArray sysexPast =
        midiBytes(0, 96, {QByteArray("\x00\x90\x3c\x7f\x10\xf0\x40\x7e\x7f\x01\xf7", 11)});
    const QByteArray sysexF7 = midiBytes(
        0, 96, {QByteArray("\x00\xf0\x02\x7e\x7f\x00\xf7\x02\x09\xf7", 10) + noteTrack()});
    const QByteArray smpte = midiBytes(0, 0xe728, {noteTrack()});
    // The first note after 11 s (2112 ticks at 120 beats a minute and 96 ticks a beat).
    const QByteArray lateNote =
        midiBytes(0, 96, {QByteArray("\x90\x40\x90\x3c\x7f\x60\x80\x3c\x00\x00\xff\x2f\x00", 13)});
    const QByteArray noNotes = midiBytes(0, 96, {QByteArray("\x00\xc0\x10\x00\xff\x2f\x00", 7)});
    const QByteArray noStatus = midiBytes(0, 96, {QByteArray("\x00\x3c\x7f\x00\xff\x2f\x00", 7)});
    // Found by the fuzzer: FluidSynth gives up on an end of track with a length.
    const QByteArray endWithLength = midiBytes(
        1, 480,
        {noteTrack(), QByteArray("\x00\xff\x58\x04\x04\x02\x18\x08\x00\xff\x2f\x01\x00", 13)});
    // Found by the fuzzer: FluidSynth gives up on a chunk of another kind before a track.
    const QByteArray alienChunk = QByteArray(midi).insert(14, QByteArray("JUNK\x00\x00\x00\x02"
                                                                         "ab",
                                                                         10));
    const QByteArray formatTwo = midiBytes(2, 96, {noteTrack()});
    const QByteArray headerSeven = QByteArray(midi).replace(4, 4, be32(7));
    const QByteArray zeroTempo =
        midiBytes(0, 96, {QByteArray("\x00\xff\x51\x03\x00\x00\x00", 7) + noteTrack()});
    // A chunk before the sound data larger than the head the gate reads of a long file.
    const QByteArray bigListChunk = QByteArray(tone).insert(
        12, "LIST" + le32(2 * 1024 * 1024) + QByteArray(2 * 1024 * 1024, 'x'));
    // A file larger than its kind allows, holding nothing but a short tone (sparse: no disk).
    const auto tooLarge = [tone](qint64 size) {
        return [tone, size](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(tone) == tone.size() && f.resize(size);
        };
    };

    return {
        {"FewHertzWave", K::Wave, "few.wav", bytes(fewHertz), "サンプリング周波数"},
        {"TwoHertzWave", K::Wave, "two.wav", bytes(twoHertz), "サンプリング周波数"},
        {"FlacAsWave", K::Wave, "flac.wav", bytes(flac), "RIFF/WAVE"},
        {"MidiAsWave", K::Wave, "midi.wav", bytes(midi), "RIFF/WAVE"},
        {"ModuleAsWave", K::Wave, "module.wav", bytes(module), "RIFF/WAVE"},
        {"FifoAsWave", K::Wave, "fifo.wav",
         [](const QString &path) { return ::mkfifo(QFile::encodeName(path), 0600) == 0; },
         "通常のファイル"},
        {"DevZeroAsWave", K::Wave, "zero.wav",
         [](const QString &path) { return QFile::link("/dev/zero", path); }, "通常のファイル"},
        {"NanFloatWave", K::Wave, "nan.wav", bytes(nanFloat), "NaN"},
        {"InfiniteFloatWave", K::Wave, "inf.wav", bytes(infFloat), "NaN"},
        {"NanDoubleWave", K::Wave, "nan64.wav", bytes(waveBytes(3, 2, 44100, 64, doubles)), "NaN"},
        {"ChunkPastTheEndWave", K::Wave, "past.wav", bytes(chunkPastEnd), "はみ出して"},
        {"NineChannelWave", K::Wave, "nine.wav",
         bytes(waveBytes(1, 9, 48000, 16, QByteArray(18 * 10, 0))), "チャンネル数"},
        {"G721Wave", K::Wave, "g721.wav", bytes(waveBytes(0x40, 1, 8000, 4, QByteArray(100, 1), 1)),
         "形式番号 64"},
        {"SixteenBitALawWave", K::Wave, "alaw.wav",
         bytes(waveBytes(6, 1, 8000, 16, QByteArray(100, 1))), "ビット数 16"},
        {"StereoGsmWave", K::Wave, "gsm.wav",
         bytes(waveBytes(0x31, 2, 8000, 0, QByteArray(130, 1), 65)), "モノラル"},
        {"NoFramesMpegWave", K::Wave, "mpeg.wav", bytes(noFrames), "音のデータがありません"},
        {"TwelveBitWave", K::Wave, "twelve.wav",
         bytes(waveBytes(1, 1, 8000, 12, QByteArray(100, 1), 2)), "ビット数"},
        {"NoSoundWave", K::Wave, "nothing.wav", bytes(waveBytes(1, 2, 48000, 16, {})),
         "音のデータがありません"},
        // Written to a pipe, sizes of 0xFFFFFFFF, and ended before any sound.
        {"NoSoundFromAPipeWave", K::Wave, "pipe.wav", bytes(pipeHeaderOnly),
         "音のデータがありません"},
        {"BigChunkBeforeTheSoundWave", K::Wave, "list.wav", bytes(bigListChunk), "大きすぎ"},
        {"EmptyWave", K::Wave, "empty.wav", bytes({}), "空"},
        {"Over4GiBWave", K::Wave, "huge.wav", tooLarge(waveFileLimit + 1), "4 GiB"},
        {"WaveAsMidi", K::Midi, "wave.mid", bytes(tone), "標準 MIDI"},
        {"SmpteDivisionMidi", K::Midi, "smpte.mid", bytes(smpte), "SMPTE"},
        {"TrackPastTheEndMidi", K::Midi, "track.mid", bytes(longTrack), "はみ出して"},
        {"EndlessDeltaMidi", K::Midi, "delta.mid", bytes(endlessDelta), "可変長"},
        {"SysexPastTheTrackMidi", K::Midi, "sysex.mid", bytes(sysexPast),
         "システムエクスクルーシブ"},
        {"SysexContinuationMidi", K::Midi, "f7.mid", bytes(sysexF7), "F7"},
        {"FirstNoteTooLateMidi", K::Midi, "late.mid", bytes(lateNote), "最初の音符"},
        {"Over64MiBMidi", K::Midi, "huge.mid", tooLarge(soundFileLimit + 1), "64 MiB"},
        {"NoNotesMidi", K::Midi, "quiet.mid", bytes(noNotes), "音符"},
        {"RunningStatusFirstMidi", K::Midi, "running.mid", bytes(noStatus), "ランニングステータス"},
        {"EndOfTrackWithALengthMidi", K::Midi, "end.mid", bytes(endWithLength), "長さが正しく"},
        {"AlienChunkMidi", K::Midi, "alien.mid", bytes(alienChunk), "未知のチャンク"},
        {"FormatTwoMidi", K::Midi, "two.mid", bytes(formatTwo), "形式 2"},
        {"HeaderOfSevenMidi", K::Midi, "header.mid", bytes(headerSeven), "長さが 6"},
        {"ZeroTempoMidi", K::Midi, "tempo.mid", bytes(zeroTempo), "テンポ"},
        {"EmptyMidi", K::Midi, "empty.mid", bytes({}), "空"},
        {"FifoAsMidi", K::Midi, "fifo.mid",
         [](const QString &path) { return ::mkfifo(QFile::encodeName(path), 0600) == 0; },
         "通常のファイル"},
    };
}

} // namespace bad_sound_files
