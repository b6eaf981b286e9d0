/*
 * Reads and edits key=value lines inside TAB-joined section texts. Lookup and edit both go through
 * FindSection and treat the section's first empty line as the end of its keys, so a key written by
 * SetIniString is one GetIniString can reach. The store belongs to the caller, and nothing is
 * remembered between calls.
 */
#include "params/section_store.h"

#include <QList>
#include <QStringView>

namespace {

bool sectionNameEquals(QStringView element, QStringView name)
{
    qsizetype matched = 0;
    bool collecting = false;
    for (const QChar c : element) {
        if (c == u'[') {
            collecting = true;
        } else if (c == u']') {
            break;
        } else if (collecting) {
            // The size test comes first, so name is not read past its end: "[Timer]" against
            // "Time" stops at the "r", when matched is already 4.
            if (matched == name.size() || name[matched] != c)
                return false;
            ++matched;
        }
    }
    return matched == name.size();
}

bool holdsKey(QStringView line, QStringView key)
{
    // The size test keeps line[key.size()] in range. The "=" must follow directly, so key "Sec"
    // does not match "Section=1".
    return line.size() > key.size() && line.startsWith(key) && line[key.size()] == u'=';
}

} // namespace

qint16 FindSection(const SectionStore &store, const QString &name)
{
    for (qsizetype i = 0; i < qsizetype(store.size()); ++i) {
        if (store[i].isEmpty())
            return -1;
        if (sectionNameEquals(store[i], name))
            return qint16(i);
    }
    return -1;
}

QString GetIniString(const SectionStore &store, const QString &section, const QString &key)
{
    const qint16 i = FindSection(store, section);
    if (i < 0)
        return {};
    for (const QStringView line : QStringView(store[i]).split(u'\t')) {
        if (line.isEmpty())
            break;
        if (holdsKey(line, key))
            return line.mid(key.size() + 1).toString();
    }
    return {};
}

void SetIniString(SectionStore &store, const QString &section, const QString &key,
                  const QString &value)
{
    const QString keyLine = key + u'=' + value;
    const qint16 i = FindSection(store, section);
    if (i < 0) {
        for (QString &element : store) {
            if (element.isEmpty()) {
                element = QStringLiteral("[") + section + QStringLiteral("]\t") + keyLine;
                return;
            }
        }
        return;
    }

    // These views point into store[i], so the new text is built apart and assigned only after the
    // last view is used.
    const QList<QStringView> lines = QStringView(store[i]).split(u'\t');
    QString text;
    text.reserve(store[i].size() + keyLine.size() + 1);
    bool first = true;
    auto append = [&text, &first](QStringView line) {
        if (!first)
            text.append(u'\t');
        first = false;
        text.append(line);
    };
    bool held = false;
    qsizetype n = 0;
    for (; n < lines.size() && !lines[n].isEmpty(); ++n) {
        if (holdsKey(lines[n], key)) {
            append(keyLine);
            held = true;
        } else {
            append(lines[n]);
        }
    }
    // Setting z=3 in "[A]", "x=1", "", "y=2" gives "[A]", "x=1", "z=3", "", "y=2".
    if (!held)
        append(keyLine);
    for (; n < lines.size(); ++n)
        append(lines[n]);
    store[i] = text;
}
