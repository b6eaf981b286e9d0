/*
 * Each call opens its own QFile, which closes when it goes out of scope, whether the transfer
 * succeeded or not.
 */
#include "test_files.h"

#include <QFile>

namespace test_files {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace test_files
