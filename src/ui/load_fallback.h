#pragma once

#include <QString>

// A slot that a loaded parameter file could not give the file it named: the slot fell back to
// Beep. The option panel makes them, Open tells the user of them in one warning.
struct LoadFallback
{
    int slot;
    QString file;
    QString reason; // a short Japanese reason for the user
};
