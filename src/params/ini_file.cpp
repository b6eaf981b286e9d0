#include "params/ini_file.h"

#include "params/cp932.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// The file system is used through POSIX calls rather than QFile and QSaveFile: only they tell the
// exact reason of a failure (errno), open a named pipe without blocking, and report a full disk
// reliably (QSaveFile of Qt 6.4 can commit a truncated file when the disk fills up).

namespace {

// Closes a descriptor when it goes out of scope.
class FdGuard
{
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;
    ~FdGuard()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and tells whether the close succeeded (it can report a failed write).
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

qint16 statusForErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return IniStatus::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return IniStatus::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return IniStatus::DiskFull;
    case EIO:
        return IniStatus::DeviceIoError;
    default:
        return IniStatus::PathFileAccessError;
    }
}

// The path as the system takes it, or nothing when it cannot name a file (empty, or with a NUL).
std::optional<QByteArray> nativePath(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return std::nullopt;
    return QFile::encodeName(path);
}

// A missing file is FileNotFound only when its folder exists; otherwise the path is wrong.
qint16 statusForMissing(const QString &path)
{
    return QFileInfo(QFileInfo(path).absolutePath()).isDir() ? IniStatus::FileNotFound
                                                             : IniStatus::PathNotFound;
}

qint16 readRegularFile(const QString &path, QByteArray &bytes)
{
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return IniStatus::PathFileAccessError;
    // Refuse anything but a regular file before opening it (opening a device can have effects of
    // its own), and again on the open descriptor, in case the path changed in between. O_NONBLOCK
    // keeps the open of a named pipe from waiting for a writer.
    struct stat info = {};
    if (::stat(native->constData(), &info) != 0)
        return errno == ENOENT ? statusForMissing(path) : statusForErrno(errno);
    if (!S_ISREG(info.st_mode))
        return IniStatus::PathFileAccessError;
    FdGuard fd(::open(native->constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT ? statusForMissing(path) : statusForErrno(errno);
    if (::fstat(fd.get(), &info) != 0)
        return statusForErrno(errno);
    if (!S_ISREG(info.st_mode))
        return IniStatus::PathFileAccessError;

    // The size the file claims is only a hint; reading stops after one byte too many.
    constexpr qint64 limit = IniFileMaxBytes + 1;
    bytes.clear();
    bytes.reserve(qsizetype(std::clamp<qint64>(qint64(info.st_size) + 1, 1, limit)));
    char chunk[64 * 1024];
    while (bytes.size() < limit) {
        const qint64 wanted = qMin<qint64>(qint64(sizeof chunk), limit - bytes.size());
        const ssize_t got = ::read(fd.get(), chunk, size_t(wanted));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            return error == EIO ? IniStatus::DeviceIoError : statusForErrno(error);
        }
        if (got == 0)
            break;
        bytes.append(chunk, qsizetype(got));
    }
    if (bytes.size() > IniFileMaxBytes)
        return IniStatus::FileTooLarge;
    return IniStatus::Ok;
}

qint16 writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return statusForErrno(errno);
        }
        done += qsizetype(put);
    }
    return IniStatus::Ok;
}

// Puts `bytes` in place of the file at `path` all at once: a new file in the same folder is
// written and flushed to disk, then renamed over the target. On any failure the new file is
// removed, so the old file and the folder are as they were.
qint16 replaceFile(const QString &path, const QByteArray &bytes)
{
    // A symbolic link to a file is followed, so that the file it names is replaced, not the link.
    QString target = path;
    const QFileInfo targetInfo(path);
    if (targetInfo.isSymLink() && targetInfo.exists())
        target = targetInfo.canonicalFilePath();
    const std::optional<QByteArray> native = nativePath(target);
    if (!native)
        return IniStatus::PathFileAccessError;
    const QString folder = QFileInfo(target).absolutePath();

    struct stat old = {};
    const bool hadRegularFile = ::stat(native->constData(), &old) == 0 && S_ISREG(old.st_mode);

    QByteArray tempPath;
    int tempFd = -1;
    for (int attempt = 0; attempt < 100 && tempFd < 0; ++attempt) {
        const QString name =
            QStringLiteral(".zrk-%1.tmp")
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
        tempPath = QFile::encodeName(folder + u'/' + name);
        // 0666 lets the umask decide, as for any new file; an old file's mode is copied below.
        tempFd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (tempFd < 0 && errno != EEXIST)
            return statusForErrno(errno);
    }
    if (tempFd < 0)
        return IniStatus::PathFileAccessError;
    FdGuard fd(tempFd);
    auto fail = [&tempPath](qint16 status) {
        ::unlink(tempPath.constData());
        return status;
    };

    if (hadRegularFile)
        (void)::fchmod(fd.get(), old.st_mode & 07777);
    if (const qint16 status = writeAll(fd.get(), bytes))
        return fail(status);
    if (::fsync(fd.get()) != 0)
        return fail(statusForErrno(errno));
    if (!fd.close())
        return fail(statusForErrno(errno));
    if (::rename(tempPath.constData(), native->constData()) != 0)
        return fail(errno == EISDIR ? IniStatus::PathFileAccessError : statusForErrno(errno));

    // Make the rename itself durable; the file is in place either way, so a failure is ignored.
    const QByteArray nativeFolder = QFile::encodeName(folder);
    const int folderFd = ::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
    return IniStatus::Ok;
}

} // namespace

qint16 ReadIniFile(const QString &path, SectionStore &store)
{
    for (QString &element : store)
        element.clear();

    QByteArray bytes;
    if (const qint16 status = readRegularFile(path, bytes))
        return status;
    const QString text = Cp932::decode(bytes);
    bytes = QByteArray();

    QString collected;
    qsizetype k = 0;
    const qsizetype n = text.size();
    for (qsizetype pos = 0; pos < n;) {
        // A line ends at CR LF or at CR alone; a LF alone stays part of the line.
        qsizetype end = text.indexOf(u'\r', pos);
        if (end < 0)
            end = n;
        const QStringView line = QStringView(text).mid(pos, end - pos);
        pos = end + 1;
        if (end < n && pos < n && text[pos] == u'\n')
            ++pos;
        if (line.isEmpty())
            continue;
        if (line.front() == u'[' && !collected.isEmpty()) {
            collected.chop(1);
            store[k] = collected;
            collected.clear();
            if (++k == qsizetype(store.size()))
                return IniStatus::NinthSection;
        }
        collected.append(line);
        collected.append(u'\t');
    }
    if (collected.isEmpty())
        return IniStatus::NoNonEmptyLine;
    collected.chop(1);
    store[k] = collected;
    return IniStatus::Ok;
}

qint16 WriteIniFile(const QString &path, const SectionStore &store)
{
    QString text;
    for (const QString &element : store) {
        if (element.isEmpty())
            continue;
        for (const QStringView line : QStringView(element).split(u'\t')) {
            text.append(line);
            text.append(u"\r\n");
        }
        text.append(u"\r\n");
    }
    const std::optional<QByteArray> bytes = Cp932::encode(text);
    if (!bytes)
        return IniStatus::TextNotInCodePage;
    return replaceFile(path, *bytes);
}
