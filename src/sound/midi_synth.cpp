#include "midi_synth.h"

fluid_settings_t *newCueSynthSettings(int sampleRate)
{
    fluid_settings_t *settings = new_fluid_settings();
    if (!settings)
        return nullptr;
    fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
    // The player advances with the rendered samples, not with a timer thread of its own, so
    // MIDI stays in step with the mix.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    // Cues are short signals: the effect units would cost audio-thread time on every buffer
    // and leave tails over the next cue.
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setnum(settings, "synth.gain", 0.5);
    // Pinning the samples needs a memory-lock allowance that desktop sessions rarely grant.
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    return settings;
}
