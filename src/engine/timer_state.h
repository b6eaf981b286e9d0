#pragma once

#include <QtGlobal>

// The state of the timer run, zero when the program starts. One instance lives in the program;
// the main window, the tick loop and the cue players share it by reference.
struct TimerState
{
    bool flagTimer = false; // a run is in progress
    qint32 intervalSec = 0; // 3..65535 while a run is in progress
    qint32 secOpt = 0;      // lead time of cue slot 4; 0..3 means slot 4 never sounds
    qint32 elapsedSec = 0;  // whole seconds at the last processed second; kept after the run
    float centerX = 0;      // centre of the main window at START, twips
    float centerY = 0;
};
