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
    case ETXTBSY:
        return IniStatus::PermissionDenied;
    case EROFS:
        return IniStatus::ReadOnlyFileSystem;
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

// The file a Save writes: the path itself, or for a symbolic link the file it names at the end
// of its chain, also when that file does not exist yet (the links stay and name the new file).
std::optional<QString> saveTarget(const QString &path)
{
    QString target = path;
    // The system's own limit on the links followed in one path.
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return info.exists() ? info.canonicalFilePath() : target;
        target = info.symLinkTarget();
    }
    return std::nullopt;
}

// Whether the mode of an existing file forbids this user to write it. The bits are read rather
// than asked with access(), which says yes to root for any file, while a file whose mode has no
// write bit was made read-only on purpose, and replacing it would undo that.
bool readOnlyByMode(const struct stat &info)
{
    const uid_t user = ::geteuid();
    if (user == 0)
        return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (info.st_uid == user)
        return (info.st_mode & S_IWUSR) == 0;
    const bool inGroup = info.st_gid == ::getegid() || [&info] {
        gid_t groups[256];
        const int n = ::getgroups(256, groups);
        return std::find(groups, groups + std::max(n, 0), info.st_gid) != groups + std::max(n, 0);
    }();
    return (info.st_mode & (inGroup ? S_IWGRP : S_IWOTH)) == 0;
}

QByteArray temporaryName(const QString &folder)
{
    const QString name = QStringLiteral(".zrk-%1.tmp")
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
    return QFile::encodeName(folder + u'/' + name);
}

// The new file, being written. Where the file system allows it the file has no name while it is
// written (O_TMPFILE), so a program killed meanwhile leaves nothing behind; it gets a temporary
// name only just before the rename puts it in place (a link cannot replace a name). Elsewhere it
// is a named temporary file from the start.
class NewFile
{
public:
    explicit NewFile(const QString &folder) : folder_(folder) {}
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;
    ~NewFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!name_.isEmpty())
            ::unlink(name_.constData());
    }

    // Opens the new file; 0 or an IniStatus.
    qint16 open()
    {
        // 0666 lets the umask decide, as for any new file; an old file's mode is copied later.
        const QByteArray nativeFolder = QFile::encodeName(folder_);
        fd_ = ::open(nativeFolder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return IniStatus::Ok;
        // Only these say that the file system (or the kernel) has no unnamed files.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return statusForErrno(errno);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = temporaryName(folder_);
            fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                name_ = name;
                return IniStatus::Ok;
            }
            if (errno != EEXIST)
                return statusForErrno(errno);
        }
        return IniStatus::PathFileAccessError;
    }

    int fd() const { return fd_; }

    // Gives the written file a temporary name (when it has none) and renames it to `target`;
    // 0 or an IniStatus. The descriptor is closed first, as its close can report a failed write.
    qint16 moveTo(const QByteArray &target)
    {
        if (name_.isEmpty()) {
            if (const qint16 status = giveName())
                return status;
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            return statusForErrno(errno);
        if (::rename(name_.constData(), target.constData()) != 0)
            return errno == EISDIR ? IniStatus::PathFileAccessError : statusForErrno(errno);
        name_.clear();
        return IniStatus::Ok;
    }

private:
    qint16 giveName()
    {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = temporaryName(folder_);
            // AT_EMPTY_PATH links the descriptor itself but needs a capability; the descriptor's
            // entry in /proc does the same for anyone.
            if (::linkat(fd_, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0 ||
                ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0) {
                name_ = name;
                return IniStatus::Ok;
            }
            if (errno != EEXIST)
                return statusForErrno(errno);
        }
        return IniStatus::PathFileAccessError;
    }

    QString folder_;
    int fd_ = -1;
    QByteArray name_; // the new file's name while it has one and is not in place
};

// Puts `bytes` in place of the file at `path` all at once: a new file in the same folder is
// written and flushed to disk, then renamed over the target. On any failure the new file is
// removed, so the old file and the folder are as they were.
qint16 replaceFile(const QString &path, const QByteArray &bytes)
{
    if (!nativePath(path))
        return IniStatus::PathFileAccessError;
    const std::optional<QString> target = saveTarget(path);
    if (!target)
        return IniStatus::PathFileAccessError; // a loop of links
    const std::optional<QByteArray> native = nativePath(*target);
    if (!native)
        return IniStatus::PathFileAccessError;
    const QString folder = QFileInfo(*target).absolutePath();

    struct stat old = {};
    const bool hadRegularFile = ::stat(native->constData(), &old) == 0 && S_ISREG(old.st_mode);
    if (hadRegularFile && readOnlyByMode(old))
        return IniStatus::ReadOnlyFile;

    NewFile file(folder);
    if (const qint16 status = file.open())
        return status;
    if (hadRegularFile)
        (void)::fchmod(file.fd(), old.st_mode & 07777);
    if (const qint16 status = writeAll(file.fd(), bytes))
        return status;
    if (::fsync(file.fd()) != 0)
        return statusForErrno(errno);
    if (const qint16 status = file.moveTo(*native))
        return status;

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
