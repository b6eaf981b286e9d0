#pragma once

#include "cue_table.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Every sound file passes this gate before any decoder sees it: the user picks the files and a
// parameter file can name any path, so every byte is outside input. The gate reads only regular
// files of a bounded size, without ever blocking on a pipe or a device, and walks the whole MIDI
// structure, and a Wave's up to its sound data (of a long Wave, whose sound is read as it plays,
// the head); what it lets through, the decoders behind it can take.

// A MIDI file is read and held whole (FluidSynth plays it from memory): this bounds its memory.
inline constexpr qint64 soundFileLimit = 64 * 1024 * 1024;
// A Wave file is read whole up to this size; of a larger one only this head is read (every
// chunk before the sound data must be in it), the rest as it plays.
inline constexpr qint64 waveHeadBytes = 1024 * 1024;
// The most a Wave file may be: what the 32-bit sizes of RIFF can describe (six hours of 48000 Hz
// stereo 16-bit). It bounds how long one file keeps the decoder reading.
inline constexpr qint64 waveFileLimit = qint64(4) * 1024 * 1024 * 1024;

// What identifies one version of a file on disk: a file that changed since it was read has
// another stamp.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp &) const = default;
};

// A file read through the gate: its bytes and stamp, or the reason (Japanese, for the user) why
// it was refused.
struct GatedFile
{
    QString path;
    // The file's bytes, or of a long Wave its first waveHeadBytes (fileSize says the rest).
    QByteArray data;
    qint64 fileSize = 0;
    FileStamp stamp;
    QString reason;
    // Refused because no file exists by that name: the name is empty, or the file or a folder on
    // its way is missing (a stick that is not plugged in). A file that is there but cannot be
    // looked at or read (no right to read its folder) is refused, not absent.
    bool absent = false;
    // How long a Wave that passed sounds, from its header.
    double seconds = 0;
    bool ok() const { return reason.isEmpty(); }
    bool whole() const { return data.size() == fileSize; }
};

// Whether a failed look at a path (stat's errno) says that no file exists by that name: the file,
// or a folder on its way, is missing. Any other failure (no right to read a folder) says nothing.
bool noSuchFile(int error);
// The stamp of a regular file, without opening it; false with the reason for anything else, and
// with absent set (when given) if no file exists by that name. The size allowed is the larger,
// a Wave's: the gate then judges it by its kind.
bool stampSoundFile(const QString &path, FileStamp *stamp, QString *reason, bool *absent = nullptr);
// Reads a regular file of 1 byte to the kind's limit, opened non-blocking: a MIDI file whole, a
// Wave up to waveHeadBytes.
GatedFile readSoundFile(const QString &path, SoundKind kind);
// Checks the bytes of a Wave or MIDI file (kind is Wave or Midi: a Beep has no file); empty when
// they pass, otherwise the reason. A Wave's length goes to seconds when given. With fileSize
// larger than the bytes, they are the head of a Wave of that size.
QString checkSoundBytes(const QByteArray &data, SoundKind kind, double *seconds = nullptr,
                        qint64 fileSize = -1);
// readSoundFile, then checkSoundBytes.
GatedFile gateSoundFile(const QString &path, SoundKind kind);
