/*
 * Binds the program to FluidSynth at run time and finds an instrument file for it. load() fills
 * the struct's function pointers through a KeptLibrary and reports whether the set is whole;
 * findSoundFont() only searches the disk and needs no loaded library.
 */
#include "fluid_library.h"

#include "kept_library.h"

#include <QDir>
#include <QFile>
#include <QStringList>

bool FluidApi::load()
{
    // The library stays loaded to the end: its synthesizer lives as long as the program.
    KeptLibrary lib("libfluidsynth.so.3", "FluidSynth", "MIDI cues will beep");
    // find() may only be used on a library that opened, so this check comes before the first
    // lookup.
    if (!lib.opened())
        return false;
    // A missing function does not end the lookups: each one lacking is named on stderr in the same
    // run, and complete() gives the verdict at the end.
    lib.find(newSettings, "new_fluid_settings");
    lib.find(deleteSettings, "delete_fluid_settings");
    lib.find(setNum, "fluid_settings_setnum");
    lib.find(setInt, "fluid_settings_setint");
    lib.find(setStr, "fluid_settings_setstr");
    lib.find(newSynth, "new_fluid_synth");
    lib.find(deleteSynth, "delete_fluid_synth");
    lib.find(sfload, "fluid_synth_sfload");
    lib.find(writeS16, "fluid_synth_write_s16");
    lib.find(activeVoices, "fluid_synth_get_active_voice_count");
    lib.find(allSoundsOff, "fluid_synth_all_sounds_off");
    lib.find(systemReset, "fluid_synth_system_reset");
    lib.find(newPlayer, "new_fluid_player");
    lib.find(deletePlayer, "delete_fluid_player");
    lib.find(addMem, "fluid_player_add_mem");
    lib.find(play, "fluid_player_play");
    lib.find(stop, "fluid_player_stop");
    lib.find(status, "fluid_player_get_status");
    lib.find(currentTick, "fluid_player_get_current_tick");
    lib.find(totalTicks, "fluid_player_get_total_ticks");
    return lib.complete();
}

// The system's General MIDI SoundFont: Debian's default-GM links first, then any other.
QString findSoundFont()
{
    const QStringList preferred = {QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2"),
                                   QStringLiteral("/usr/share/sounds/sf3/default-GM.sf3")};
    for (const QString &path : preferred) {
        // exists() follows links, so a default-GM link whose target is gone is passed over.
        if (QFile::exists(path))
            return path;
    }
    const QStringList folders = {QStringLiteral("/usr/share/sounds/sf2"),
                                 QStringLiteral("/usr/share/sounds/sf3"),
                                 QStringLiteral("/usr/share/soundfonts")};
    for (const QString &folder : folders) {
        // Sorted by name, so the same folder gives the same choice each time; a folder that does
        // not exist gives an empty list.
        const QStringList found =
            QDir(folder).entryList({QStringLiteral("*.sf2"), QStringLiteral("*.sf3")},
                                   QDir::Files | QDir::Readable, QDir::Name);
        if (!found.isEmpty())
            return folder + QLatin1Char('/') + found.first();
    }
    return {};
}
