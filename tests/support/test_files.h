#pragma once

#include <QByteArray>
#include <QString>

// Whole files for tests: read back what the program wrote, and lay down what it is to read.
namespace test_files {

// The bytes of the file at `path`, or "<unreadable>" when it cannot be opened, so that a
// comparison with the expected bytes fails and shows why.
QByteArray readBytes(const QString &path);

// Replaces the file at `path` with `bytes`; false when it cannot be opened or written in full.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace test_files
