#pragma once

// FluidSynth as the program uses it: loaded with dlopen when the first MIDI file is prepared,
// never linked, so a user who never picks MIDI pays nothing for it at start or in memory.

#include <QString>

// Only the types and the names: the functions are looked up in the library at run time.
#include <fluidsynth.h>

// The few functions of FluidSynth 2.3 the renderer uses, from the library loaded at the first
// prepared file. The program never links it.
struct FluidApi
{
    decltype(&::new_fluid_settings) newSettings = nullptr;
    decltype(&::delete_fluid_settings) deleteSettings = nullptr;
    decltype(&::fluid_settings_setnum) setNum = nullptr;
    decltype(&::fluid_settings_setint) setInt = nullptr;
    decltype(&::fluid_settings_setstr) setStr = nullptr;
    decltype(&::new_fluid_synth) newSynth = nullptr;
    decltype(&::delete_fluid_synth) deleteSynth = nullptr;
    decltype(&::fluid_synth_sfload) sfload = nullptr;
    decltype(&::fluid_synth_write_s16) writeS16 = nullptr;
    decltype(&::fluid_synth_get_active_voice_count) activeVoices = nullptr;
    decltype(&::fluid_synth_all_sounds_off) allSoundsOff = nullptr;
    decltype(&::fluid_synth_system_reset) systemReset = nullptr;
    decltype(&::new_fluid_player) newPlayer = nullptr;
    decltype(&::delete_fluid_player) deletePlayer = nullptr;
    decltype(&::fluid_player_add_mem) addMem = nullptr;
    decltype(&::fluid_player_play) play = nullptr;
    decltype(&::fluid_player_stop) stop = nullptr;
    decltype(&::fluid_player_get_status) status = nullptr;
    decltype(&::fluid_player_get_current_tick) currentTick = nullptr;
    decltype(&::fluid_player_get_total_ticks) totalTicks = nullptr;

    // False with the reason on stderr when the library or one of the functions is missing.
    bool load();
};

// The system's General MIDI SoundFont: Debian's default-GM links first, then any other.
QString findSoundFont();
