// libFuzzer target for the parameter files: arbitrary bytes go through ReadIniFile, and what it
// read is driven through GetIniString, SetIniString and WriteIniFile. Besides crashes and
// sanitizer reports it stops on a broken promise of the layer:
// - whatever ReadIniFile read, WriteIniFile can write (stand-ins make every byte writable);
// - a store without TABs inside its lines reads back from its file unchanged;
// - after SetIniString the value is found and no other section changed, unless the store was
//   full (then nothing changed) or the change renamed the section;
// - the settings Save puts into a fresh store come back from its file as they were, or Save
//   refuses them (a TAB or a CR) or the writer does (text the code page cannot hold).
#include "params/ini_file.h"
#include "params/parameter_set.h"
#include "params/section_store.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The work folder: one of this process's own, in ZENRIK_FUZZ_DIR (scripts/fuzz gives each worker
// one) or in the temp folder, so fuzzing processes that run side by side never share a file.
const QString &workFolder()
{
    static const QTemporaryDir folder = [] {
        const QByteArray fromEnv = qgetenv("ZENRIK_FUZZ_DIR");
        const QString base = fromEnv.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(fromEnv);
        QDir().mkpath(base);
        return QTemporaryDir(base + QStringLiteral("/params-fuzz-XXXXXX"));
    }();
    static const QString path = [] {
        if (!folder.isValid()) {
            std::fprintf(stderr, "params_fuzz: no work folder: %s\n",
                         qPrintable(folder.errorString()));
            std::abort();
        }
        return folder.path();
    }();
    return path;
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// A key or section name taken from the input, without the characters that change what a line
// or a header means ("[", "]", "=", TAB), so the promise about SetIniString holds for it.
QString plainText(const QString &text, qsizetype from, qsizetype length)
{
    QString out = text.mid(from, length);
    for (QChar &c : out) {
        if (c == u'[' || c == u']' || c == u'=' || c == u'\t')
            c = u'_';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString inPath = workFolder() + "/in.zrk";
    const QString outPath = workFolder() + "/out.zrk";
    {
        QFile in(inPath);
        if (!in.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        in.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    SectionStore store;
    const qint16 status = ReadIniFile(inPath, store);
    if (status != IniStatus::Ok && status != IniStatus::NinthSection)
        return 0;

    for (const QString &element : store)
        FindSection(store, element.left(8));
    // The TABs of a store are line separators, but a TAB from inside a file's line looks the
    // same; the re-read check only applies to files whose lines had none.
    const bool hadRawTab =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size))
            .contains('\t');
    check(WriteIniFile(outPath, store) == IniStatus::Ok, "a store that was read can be written");
    if (!hadRawTab) {
        SectionStore back;
        const qint16 again = ReadIniFile(outPath, back);
        check(again == IniStatus::Ok, "a written store reads back");
        check(back == store, "a written store reads back unchanged");
    }

    // Drive the store with names and values cut from its own text.
    const QString text = store[0] + store[1];
    if (text.isEmpty())
        return 0;
    const qsizetype n = text.size();

    // Open's reading of whatever was read, and Save's settings cut from the text, written into a
    // fresh store and read back.
    readOpenValues(store);
    {
        SaveValues values;
        for (int slot = 0; slot < parameterSlotCount; ++slot)
            values.soundFile[slot] = text.mid(qsizetype(data[slot % size]) % n, slot * 7);
        values.leadTimeText = text.right(data[0] % 6);
        values.intervalText = text.left(data[size - 1] % 6);
        SectionStore saved;
        const StoreOutcome outcome = storeSaveValues(saved, values);
        if (outcome.refusal == StoreRefusal::None) {
            if (WriteIniFile(outPath, saved) == IniStatus::Ok) {
                SectionStore back;
                check(ReadIniFile(outPath, back) == IniStatus::Ok, "a saved store reads back");
                check(back == saved, "a saved store reads back unchanged");
                check(readOpenValues(back).soundFile == values.soundFile,
                      "the sound files come back as they were saved");
            }
        } else {
            check(saved == SectionStore{}, "a refused Save leaves the store alone");
        }
    }

    const QString section = plainText(text, qsizetype(data[0]) % n, 1 + data[0] % 7);
    const QString key = plainText(text, qsizetype(size) % n, 1 + size % 5);
    const QString value = plainText(text, qsizetype(data[size - 1]) % n, data[size - 1] % 9);
    const qint16 before = FindSection(store, section);
    // Replacing a line that held the section's brackets renames the section, and so does adding
    // a line to a section whose header has no "]" (its name runs on to the end); both are allowed.
    bool renames = before >= 0 && !store[before].contains(u']');
    if (before >= 0) {
        for (const QStringView line : QStringView(store[before]).split(u'\t')) {
            if (line.startsWith(QString(key + u'=')) &&
                (line.contains(u'[') || line.contains(u']')))
                renames = true;
        }
    }
    bool full = true;
    for (const QString &element : store)
        full = full && !element.isEmpty();
    SectionStore changed = store;
    GetIniString(changed, section, key);
    SetIniString(changed, section, key, value);
    const qint16 after = FindSection(changed, section);
    if (before < 0 && full) {
        check(changed == store, "a full store stays as it was");
    } else if (!renames) {
        check(after >= 0, "SetIniString puts the section in");
        check(GetIniString(changed, section, key) == value, "GetIniString finds what was set");
        for (qsizetype i = 0; i < qsizetype(store.size()); ++i)
            check(i == after || changed[i] == store[i], "other sections stay as they were");
    }
    WriteIniFile(outPath, changed);
    return 0;
}
