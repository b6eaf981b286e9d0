#pragma once

#include "engine/clock.h"
#include "engine/timer_state.h"
#include "params/section_store.h"
#include "recording_sound_devices.h"
#include "scripted_dialogs.h"
#include "sound/cue_table.h"
#include "ui/dialogs.h"
#include "ui/frm_main.h"
#include "ui/progress_state.h"

// Everything a main window works on, over the test clock, the recording devices and the scripted
// dialogs. A fixture derives from it, so the parts exist before the window it then builds:
//     frmMain window{context()};
struct MainWindowParts
{
    MainWindowContext context()
    {
        return {timer, table, progress, clock, devices, fileDialog, boxes, iniData};
    }

    TimerState timer;
    CueSlotTable table;
    ProgressState progress;
    SectionStore iniData;
    ManualClock clock;
    RecordingSoundDevices devices;
    ScriptedFileDialog fileDialog;
    ScriptedMessageBoxes boxes;
};
