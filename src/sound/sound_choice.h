#pragma once

#include "cue_table.h"

#include <QString>

class SoundDevices;

// The verdict on a sound file chosen for a cue, which the option panel shows as it is.
struct SoundChoice
{
    enum class Verdict {
        // Through the gate and with the devices, ready or being decoded: the slot keeps it.
        Kept,
        // No file exists by that name: the slot falls back to Beep without a word.
        Absent,
        // The gate or the decoder refused it: the slot falls back to Beep, and reason says why.
        Refused,
    };
    Verdict verdict = Verdict::Absent;
    QString reason;
};

// The one way a chosen file reaches the cues: reads it through the gate, once, on the calling
// thread (the verdict is given now), and hands what the gate read to the devices, so that nothing
// reads or checks it again before its cue. kind is Wave or Midi.
SoundChoice chooseSoundFile(SoundDevices &devices, const QString &path, SoundKind kind);
