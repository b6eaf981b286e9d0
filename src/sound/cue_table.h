#pragma once

#include <QString>
#include <QtGlobal>
#include <array>

// The kind of sound of a cue slot, the rows of the option grid; Wave and Midi also name the kind
// of a sound file for the gate and the decoders.
enum SoundKind : qint16 { Beep = 0, Wave = 1, Midi = 2 };

inline constexpr int cueSlotCount = 5;

// The cue slot table: for each of the five cue slots its kind and its file (a full path, or
// empty for a Beep slot). All Beep and empty at start.
struct CueSlotTable
{
    std::array<qint16, cueSlotCount> soundKind{};
    std::array<QString, cueSlotCount> soundFile;
};
