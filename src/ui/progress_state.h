#pragma once

#include <QtGlobal>

// Where and how the progress window shows: its mode (0 NONE, 1 Full, 2 one half, 3 one quarter)
// and its placement. One instance lives in the program; the main window's Progress bar menu and
// the progress window share it by reference.
struct ProgressState
{
    qint16 progressMode = 0;
    float progressLeft = 0;  // twips
    float progressTop = 0;   // twips
    bool flagCenter = false; // place the progress window centred on the main window
};
