#pragma once

#include "params/section_store.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

// The settings a parameter file carries, and the steps of Open and Save that need no window: how
// they go into the store and come out of it, the ".zrk" ending and the name shown in the title.
// Sections "SOUND" (COUNT0..COUNT4, COUNT4SEC, INTERVAL) and "PROGRESS" (STATE, LEFT, TOP).

inline constexpr int parameterSlotCount = 5;

// What Save takes from the window: the texts of the two entry boxes exactly as they show them.
struct SaveValues
{
    std::array<QString, parameterSlotCount> soundFile;
    QString leadTimeText; // txtSecOpt
    QString intervalText; // txtPitch
    qint16 progressMode = 0;
    float progressLeft = 0;
    float progressTop = 0;
};

// Why Save refused to touch the store.
enum class StoreRefusal {
    None,
    // A value holds a TAB or a CR, which would split its line when the file is read back.
    SoundFileBreaksLine, // `slot` names the cue slot
    LeadTimeBreaksLine,
    IntervalBreaksLine,
    // The store already holds eight sections and lacks "SOUND" or "PROGRESS".
    StoreFull,
};
struct StoreOutcome
{
    StoreRefusal refusal = StoreRefusal::None;
    int slot = -1;
};

// Save's steps 1 to 6: the ten program keys into the store, each in its place. Either every key
// is stored or, when a value could not be read back as written or a section finds no room, the
// store is left exactly as it was and the outcome says why.
StoreOutcome storeSaveValues(SectionStore &store, const SaveValues &values);

// What Open takes from the store. A setting without a value is left as it was; the sound files
// are always given (a missing key gives an empty file).
struct OpenValues
{
    std::array<QString, parameterSlotCount> soundFile;
    std::optional<qint32> leadTime;     // numeric COUNT4SEC, taken into 0..65535
    std::optional<qint32> interval;     // numeric INTERVAL, taken into 3..65535
    std::optional<qint16> progressMode; // numeric STATE within the 16-bit range
    std::optional<float> progressLeft;  // numeric LEFT that a finite single holds
    std::optional<float> progressTop;   // numeric TOP likewise
};
OpenValues readOpenValues(const SectionStore &store);

// The option row a loaded sound file selects: 1 (Wave) for a name ending exactly in ".wav",
// 2 (MIDI) for ".mid", 0 (Beep) for an empty name; nothing (the row stays) for any other name.
std::optional<int> optionRowForFile(const QString &file);

// Save's general number form of a single: no thousands separator, a fraction only when there is
// one, at most seven significant digits (1234567.8 gives 1234568); an exponent only for numbers
// that seven digits cannot show in place.
QString generalNumber(float v);

// The path Save writes: `path` with ".zrk" appended unless it already ends exactly in ".zrk".
QString withParameterFileEnding(const QString &path);

// The file name part of a path, as the title shows it: what follows the last separator of the
// platform ("/" here; "\" or "/" on Windows), or the whole path when it holds none.
QString fileNamePart(const QString &path);
