#pragma once

#include "params/ini_status.h"
#include "params/section_store.h"

#include <QString>
#include <QtGlobal>

// The largest parameter file that ReadIniFile accepts; a longer one is refused with FileTooLarge.
inline constexpr qint64 IniFileMaxBytes = 1024 * 1024;

// Empties the store, then fills it from the parameter file at `path` (code page 932; lines end
// at CR LF or CR alone; empty lines skipped; a line beginning with "[" starts a new element once
// any line has been read). Only a regular file is read, and at most IniFileMaxBytes + 1 bytes of
// it. Returns 0 or an IniStatus; after NinthSection the store holds the first eight sections,
// after any other failure it is empty.
qint16 ReadIniFile(const QString &path, SectionStore &store);

// Writes the used elements of the store to `path`, each line followed by CR LF and each section
// by one empty line; an empty store gives an empty file. The file is replaced atomically: a new
// file in the same folder is written (without a name until just before it is put in place, where
// the file system allows), flushed to disk and renamed over the target, so on any failure, and
// after a kill at almost any moment, the old file is as it was and no new file is left behind. A
// symbolic link is saved through: the file at the end of its chain is written, also when it does
// not exist yet, and the links stay. A file whose mode has no write bit for this user is not
// replaced (ReadOnlyFile), whoever the user is. Returns 0 or an IniStatus; TextNotInCodePage is
// found before anything is written.
qint16 WriteIniFile(const QString &path, const SectionStore &store);
