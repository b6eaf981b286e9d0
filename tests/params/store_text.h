#pragma once

#include "params/section_store.h"

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <ostream>

// Shared by the parameter tests: stores written as lists, and readable failure output.

// A store whose first elements are the given texts and whose other elements are empty.
inline SectionStore storeOf(std::initializer_list<QString> elements)
{
    SectionStore store;
    qsizetype i = 0;
    for (const QString &element : elements)
        store[i++] = element;
    return store;
}

// The elements with TABs shown as "<TAB>", for failure messages.
inline std::string describe(const SectionStore &store)
{
    std::string out = "{";
    for (const QString &element : store) {
        QString shown = element;
        shown.replace(u'\t', QStringLiteral("<TAB>"));
        out += " \"" + shown.toStdString() + "\"";
    }
    return out + " }";
}

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << "bytes(" << bytes.toHex(' ').toStdString() << ")";
}
