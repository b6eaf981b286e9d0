#pragma once

#include <QString>
#include <QtGlobal>

// The statuses of ReadIniFile and WriteIniFile. They follow the run-time error numbers of the
// platform the parameter files come from, so a number means what it meant there; the last four
// are this program's own, above the range that run time uses.
namespace IniStatus {
inline constexpr qint16 Ok = 0;
// The file holds no line that is not empty.
inline constexpr qint16 NoNonEmptyLine = 5;
// The file holds more than eight sections.
inline constexpr qint16 NinthSection = 9;
// The folder exists, the file does not.
inline constexpr qint16 FileNotFound = 53;
// The disk failed while the file was read or written.
inline constexpr qint16 DeviceIoError = 57;
// No room left on the file system (also a quota or a file-size limit).
inline constexpr qint16 DiskFull = 61;
// No right to read or write there.
inline constexpr qint16 PermissionDenied = 70;
// Not a regular file (a folder, a device, a named pipe), a name the system refuses, and every
// other failure of the file system.
inline constexpr qint16 PathFileAccessError = 75;
// A folder on the path does not exist.
inline constexpr qint16 PathNotFound = 76;
// The store holds a character that code page 932 cannot hold; nothing was written.
inline constexpr qint16 TextNotInCodePage = 1001;
// The file is longer than any parameter file (more than IniFileMaxBytes); it was not read.
inline constexpr qint16 FileTooLarge = 1002;
// The file to replace is read-only (its mode has no write bit for this user); it was kept.
inline constexpr qint16 ReadOnlyFile = 1003;
// The file system the file is on is mounted read-only.
inline constexpr qint16 ReadOnlyFileSystem = 1004;
} // namespace IniStatus

// A short Japanese reason for a status, for the message that Open and Save show when they fail.
QString iniStatusReason(qint16 status);
