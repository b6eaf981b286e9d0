#pragma once

#include <QString>
#include <QtGlobal>
#include <array>

// The content of one parameter file in memory: up to eight sections, each one element holding
// the section's lines joined by TAB, its header line "[" name "]" first. Used elements lie
// together from index 0 on; the first empty element ends the used part. Sections and keys that
// the program does not know are kept as they are, so Save writes them back.
using SectionStore = std::array<QString, 8>;

// Index of the first element whose section name equals `name` (exact, case-sensitive), or -1.
// The name of an element is what stands between its first "[" and the first "]" after it,
// scanned across the TABs; elements after the first empty one are never looked at.
qint16 FindSection(const SectionStore &store, const QString &name);

// The value of the first line of the section that holds `key` (begins with key + "="), or an
// empty text when the section or the key is missing. An empty line ends the search.
QString GetIniString(const SectionStore &store, const QString &section, const QString &key);

// Replaces every line of the section that holds `key` with key + "=" + value, in its place. A
// missing key goes after the lines before the section's first empty line (where GetIniString
// finds it), and the lines after that empty line are kept. A missing section goes into the first
// empty element; when all eight are used the store stays as it was, which FindSection shows.
void SetIniString(SectionStore &store, const QString &section, const QString &key,
                  const QString &value);
