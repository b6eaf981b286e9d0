/*
 * Looks at a path before opening it, reads the bytes, then checks them, stopping at the first
 * reason to refuse. An empty reason means that the steps so far have passed, so later steps test
 * it before they run. The file is examined twice, by name and again through the open descriptor,
 * because another file can take the name in between. A refused file gives up its bytes but keeps
 * its reason.
 */
#include "sound_gate.h"

#include "midi_check.h"
#include "wave_decoder.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileStamp stampOf(const struct stat &st)
{
    FileStamp stamp;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

QString tooLarge(SoundKind kind)
{
    return kind == SoundKind::Midi ? QStringLiteral("ファイルが大きすぎます（64 MiB まで）")
                                   : QStringLiteral("ファイルが大きすぎます（4 GiB まで）");
}

// The reason for a file that is not a regular file of an allowed size, or empty.
QString refuseByStat(const struct stat &st, SoundKind kind)
{
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("通常のファイルではありません（パイプや装置などは使えません）");
    if (st.st_size == 0)
        return QStringLiteral("ファイルが空です");
    if (st.st_size > (kind == SoundKind::Midi ? soundFileLimit : waveFileLimit))
        return tooLarge(kind);
    return {};
}

QString cannotOpen(int error)
{
    return QStringLiteral("ファイルを開けません（%1）")
        .arg(QString::fromLocal8Bit(strerror(error)));
}

} // namespace

bool noSuchFile(int error)
{
    // ENOTDIR covers a path such as a/b.wav where a is a plain file: no file can exist below it.
    return error == ENOENT || error == ENOTDIR;
}

// The reason and absent are written on success too, as empty and false, so a caller may reuse its
// variables. The stamp is written only on success.
bool stampSoundFile(const QString &path, FileStamp *stamp, QString *reason, bool *absent)
{
    struct stat st
    {
    };
    const QByteArray name = QFile::encodeName(path);
    QString why;
    bool missing = false;
    if (path.isEmpty()) {
        why = QStringLiteral("ファイル名がありません");
        missing = true;
    } else if (::stat(name.constData(), &st) != 0) {
        missing = noSuchFile(errno);
        why = cannotOpen(errno);
    } else {
        why = refuseByStat(st, SoundKind::Wave);
    }
    if (reason)
        *reason = why;
    if (absent)
        *absent = missing;
    if (!why.isEmpty())
        return false;
    if (stamp)
        *stamp = stampOf(st);
    return true;
}

GatedFile readSoundFile(const QString &path, SoundKind kind)
{
    GatedFile out;
    out.path = path;
    // Looked at before opening: opening a device can have effects of its own.
    if (!stampSoundFile(path, nullptr, &out.reason, &out.absent))
        return out;
    // Non-blocking, so a pipe put in the file's place since cannot hold the program.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out.reason = cannotOpen(errno);
        return out;
    }
    struct stat st
    {
    };
    // Judged again on the descriptor, this time by the kind's own limit. The stamp and size taken
    // here belong to the file whose bytes are read.
    if (::fstat(fd, &st) != 0) {
        out.reason = cannotOpen(errno);
    } else if (out.reason = refuseByStat(st, kind); out.reason.isEmpty()) {
        out.stamp = stampOf(st);
        out.fileSize = qint64(st.st_size);
        const bool whole = kind == SoundKind::Midi || out.fileSize <= waveHeadBytes;
        const qint64 wanted = whole ? out.fileSize : waveHeadBytes;
        // One byte more than the file should hold tells a file that grows while it is read.
        out.data.resize(qsizetype(wanted) + (whole ? 1 : 0));
        qsizetype got = 0;
        while (got < out.data.size()) {
            const ssize_t n = ::read(fd, out.data.data() + got, size_t(out.data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                out.reason = cannotOpen(errno);
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        // A file of 1000 bytes gets a buffer of 1001: reading 1001 means it grew, 999 that it
        // shrank, and both are refused. For the head of a long Wave only a short read shows.
        if (out.reason.isEmpty() && got != qsizetype(wanted))
            out.reason = QStringLiteral("読み込み中にファイルが変わりました");
        out.data.resize(got);
    }
    ::close(fd);
    if (!out.ok())
        out.data.clear();
    return out;
}

QString checkSoundBytes(const QByteArray &data, SoundKind kind, double *seconds, qint64 fileSize)
{
    if (data.isEmpty())
        return QStringLiteral("ファイルが空です");
    // The larger of the two sizes counts, so a fileSize left at -1 gives way to the number of
    // bytes, and the head of a long Wave is judged by its whole file.
    if (std::max<qint64>(data.size(), fileSize) >
        (kind == SoundKind::Midi ? soundFileLimit : waveFileLimit))
        return tooLarge(kind);
    if (kind != SoundKind::Wave)
        return checkMidiBytes(data);
    WaveLayout layout;
    QString why = checkWaveBytes(data, &layout, fileSize);
    if (seconds)
        *seconds = layout.seconds;
    return why;
}

GatedFile gateSoundFile(const QString &path, SoundKind kind)
{
    GatedFile file = readSoundFile(path, kind);
    if (file.ok())
        file.reason = checkSoundBytes(file.data, kind, &file.seconds, file.fileSize);
    // Bytes that were read but failed the check are dropped here; readSoundFile has already
    // dropped those it refused itself.
    if (!file.ok())
        file.data.clear();
    return file;
}
