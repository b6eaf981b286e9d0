/*
 * Moves settings between plain value structs and the section store, with small helpers for the
 * option row and for paths. Saving checks the texts first, writes the keys into a copy of the
 * store and hands the copy over only at the end. Opening looks up the same keys through the same
 * constants and turns their text into numbers, leaving a setting unset when its text does not
 * qualify.
 */
#include "params/parameter_set.h"

#include "engine/number_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString soundSection = QStringLiteral("SOUND");
const QString progressSection = QStringLiteral("PROGRESS");
const QString leadTimeKey = QStringLiteral("COUNT4SEC");
const QString intervalKey = QStringLiteral("INTERVAL");
const QString stateKey = QStringLiteral("STATE");
const QString leftKey = QStringLiteral("LEFT");
const QString topKey = QStringLiteral("TOP");

// The digit is counted up from '0', so this holds only for slots 0 to 9; slot 3 gives COUNT3.
QString countKey(int slot)
{
    return QStringLiteral("COUNT") + QChar(u'0' + slot);
}

// A TAB joins the lines of a section in the store, and the reader ends a line at a CR: a value
// holding either would come back as more than one line. An LF alone stays inside its line.
bool breaksLine(const QString &value)
{
    return value.contains(u'\t') || value.contains(u'\r');
}

// A number outside the range is moved to the nearer end, not dropped: with 3..65535, 1 becomes 3
// and 70000 becomes 65535. Clamping happens while it is still a double, so the cast cannot
// overflow.
std::optional<qint32> wholeIn(const QString &text, qint32 low, qint32 high)
{
    const std::optional<double> v = wholeValue(text);
    if (!v)
        return std::nullopt;
    return qint32(std::clamp(*v, double(low), double(high)));
}

std::optional<float> single(const QString &text)
{
    const std::optional<double> v = numericValue(text);
    if (!v)
        return std::nullopt;
    const float f = float(*v);
    // A double such as 1e39 is beyond the largest float and becomes infinity, so it counts as no
    // value.
    if (!std::isfinite(f))
        return std::nullopt;
    return f;
}

} // namespace

// The first text that fails decides the outcome: sound files in slot order, then lead time, then
// interval. `slot` stays -1 for every refusal except that of a sound file.
StoreOutcome storeSaveValues(SectionStore &store, const SaveValues &values)
{
    for (int slot = 0; slot < parameterSlotCount; ++slot) {
        if (breaksLine(values.soundFile[slot]))
            return {StoreRefusal::SoundFileBreaksLine, slot};
    }
    if (breaksLine(values.leadTimeText))
        return {StoreRefusal::LeadTimeBreaksLine};
    if (breaksLine(values.intervalText))
        return {StoreRefusal::IntervalBreaksLine};

    // Worked on a copy, so a section that finds no room changes nothing at all.
    SectionStore next = store;
    for (int slot = 0; slot < parameterSlotCount; ++slot)
        SetIniString(next, soundSection, countKey(slot), values.soundFile[slot]);
    SetIniString(next, soundSection, leadTimeKey, values.leadTimeText);
    SetIniString(next, soundSection, intervalKey, values.intervalText);
    SetIniString(next, progressSection, stateKey, QString::number(values.progressMode));
    SetIniString(next, progressSection, leftKey, generalNumber(values.progressLeft));
    SetIniString(next, progressSection, topKey, generalNumber(values.progressTop));
    // Tested after all the writes, because a section that is still absent from the copy found no
    // room.
    if (FindSection(next, soundSection) < 0 || FindSection(next, progressSection) < 0)
        return {StoreRefusal::StoreFull};
    store = next;
    return {};
}

OpenValues readOpenValues(const SectionStore &store)
{
    OpenValues v;
    for (int slot = 0; slot < parameterSlotCount; ++slot)
        v.soundFile[slot] = GetIniString(store, soundSection, countKey(slot));
    v.leadTime = wholeIn(GetIniString(store, soundSection, leadTimeKey), 0, 65535);
    v.interval = wholeIn(GetIniString(store, soundSection, intervalKey), 3, 65535);
    // Unlike the lead time and interval, a mode out of range is dropped, not clamped: 40000 leaves
    // it unset. The range test has to precede the cast to 16 bits.
    if (const std::optional<double> mode =
            wholeValue(GetIniString(store, progressSection, stateKey));
        mode && *mode >= std::numeric_limits<qint16>::min() &&
        *mode <= std::numeric_limits<qint16>::max())
        v.progressMode = qint16(*mode);
    v.progressLeft = single(GetIniString(store, progressSection, leftKey));
    v.progressTop = single(GetIniString(store, progressSection, topKey));
    return v;
}

std::optional<int> optionRowForFile(const QString &file)
{
    if (file.isEmpty())
        return 0;
    if (file.endsWith(QStringLiteral(".wav"), Qt::CaseSensitive))
        return 1;
    if (file.endsWith(QStringLiteral(".mid"), Qt::CaseSensitive))
        return 2;
    return std::nullopt;
}

// Seven digits hide the float's rounding noise, so 0.1f gives 0.1; 12345678 needs eight and gives
// 1.234568E+07.
QString generalNumber(float v)
{
    if (v == 0)
        return QStringLiteral("0"); // also for -0
    // 'G' gives the fixed form while the exponent is below seven, and drops trailing zeros.
    return QString::number(double(v), 'G', 7);
}

// The match is case-sensitive, so "a.ZRK" becomes "a.ZRK.zrk".
QString withParameterFileEnding(const QString &path)
{
    const QString ending = QStringLiteral(".zrk");
    return path.endsWith(ending, Qt::CaseSensitive) ? path : path + ending;
}

QString fileNamePart(const QString &path)
{
#if defined(Q_OS_WIN)
    const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
#else
    const qsizetype cut = path.lastIndexOf(u'/');
#endif
    // Without a separator `cut` is -1, so the copy starts at 0 and takes the whole path; a path
    // ending in a separator gives an empty name.
    return path.mid(cut + 1);
}
