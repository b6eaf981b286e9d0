#pragma once

#include "output_driver.h"

#include <memory>

// The output the program uses: SDL with the user's (or a test's) driver when SDL_AUDIODRIVER is
// set; otherwise the libpulse output when a PulseAudio-protocol server answers (PulseAudio, or
// pipewire-pulse on a PipeWire desktop); otherwise SDL with its own choice (PipeWire's protocol,
// ALSA). Asking the server may take up to two seconds: the output's session calls it on its
// worker.
std::unique_ptr<OutputDriver> makeOutputDriver();
