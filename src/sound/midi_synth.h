#pragma once

#include <fluidsynth.h>

// The settings of the one synthesizer that plays MIDI cues, at the output's sample rate. The
// caller owns the result (delete_fluid_settings).
fluid_settings_t *newCueSynthSettings(int sampleRate);
