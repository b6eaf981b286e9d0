/*
 * Puts a chosen file through the gate and then the devices, and turns the outcome into one
 * verdict, asking first whether the file exists at all.
 */
#include "sound_choice.h"

#include "sound_devices.h"
#include "sound_gate.h"

SoundChoice chooseSoundFile(SoundDevices &devices, const QString &path, SoundKind kind)
{
    const GatedFile file = gateSoundFile(path, kind);
    if (file.absent)
        return {SoundChoice::Verdict::Absent, {}};
    QString reason = file.reason;
    if (file.ok())
        reason = devices.prepareSound(path, kind, file);
    if (!reason.isEmpty())
        return {SoundChoice::Verdict::Refused, reason};
    return {SoundChoice::Verdict::Kept, {}};
}
