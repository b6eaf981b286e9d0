/*
 * Binds FluidSynth at run time and picks a SoundFont from the system's folders. Loading opens the
 * shared library, then fills the table of function pointers name by name; the pointers may be
 * called only after load() has returned true. A search that finds no font gives an empty string.
 */
#include "fluid_library.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <dlfcn.h>
#include <type_traits>

bool FluidApi::load()
{
    // RTLD_NOW resolves the library's own undefined functions here, so a broken dependency fails
    // at this call and not in the middle of a song.
    void *lib = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "zenrik: cannot load FluidSynth (%s); MIDI cues will beep\n",
                     dlerror());
        return false;
    }
    // The library stays loaded to the end: its synthesizer lives as long as the program.
    bool ok = true;
    // The cast takes its type from the field, so the pointer gets the signature declared in
    // fluidsynth.h. A missing name does not end the search: each absent function is reported
    // before load() returns false.
    auto find = [lib, &ok](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        if (!fn) {
            std::fprintf(stderr, "zenrik: FluidSynth has no %s; MIDI cues will beep\n", name);
            ok = false;
        }
    };
    find(newSettings, "new_fluid_settings");
    find(deleteSettings, "delete_fluid_settings");
    find(setNum, "fluid_settings_setnum");
    find(setInt, "fluid_settings_setint");
    find(setStr, "fluid_settings_setstr");
    find(newSynth, "new_fluid_synth");
    find(deleteSynth, "delete_fluid_synth");
    find(sfload, "fluid_synth_sfload");
    find(writeS16, "fluid_synth_write_s16");
    find(activeVoices, "fluid_synth_get_active_voice_count");
    find(allSoundsOff, "fluid_synth_all_sounds_off");
    find(systemReset, "fluid_synth_system_reset");
    find(newPlayer, "new_fluid_player");
    find(deletePlayer, "delete_fluid_player");
    find(addMem, "fluid_player_add_mem");
    find(play, "fluid_player_play");
    find(stop, "fluid_player_stop");
    find(status, "fluid_player_get_status");
    find(currentTick, "fluid_player_get_current_tick");
    find(totalTicks, "fluid_player_get_total_ticks");
    return ok;
}

// The system's General MIDI SoundFont: Debian's default-GM links first, then any other.
QString findSoundFont()
{
    const QStringList preferred = {QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2"),
                                   QStringLiteral("/usr/share/sounds/sf3/default-GM.sf3")};
    for (const QString &path : preferred) {
        if (QFile::exists(path))
            return path;
    }
    const QStringList folders = {QStringLiteral("/usr/share/sounds/sf2"),
                                 QStringLiteral("/usr/share/sounds/sf3"),
                                 QStringLiteral("/usr/share/soundfonts")};
    for (const QString &folder : folders) {
        // Sorted by name, so the same files give the same choice; a folder that does not exist
        // gives an empty list.
        const QStringList found =
            QDir(folder).entryList({QStringLiteral("*.sf2"), QStringLiteral("*.sf3")},
                                   QDir::Files | QDir::Readable, QDir::Name);
        if (!found.isEmpty())
            return folder + QLatin1Char('/') + found.first();
    }
    return {};
}
