#pragma once

#include "cue_table.h"
#include "engine/timer_hooks.h"
#include "engine/timer_state.h"
#include "sound_devices.h"

// The slot that sounds at a position of the interval, or -1 for none. secOptPlayer chooses the
// schedule of PlayCountSecOpt (slot 4 at the lead time) over that of PlayCount.
int scheduledSlot(qint32 position, qint32 intervalSec, qint32 secOpt, bool secOptPlayer);

// Plays the cue of one processed second: finds the slot of the position and dispatches it by the
// cue slot table (beep, Wave with its flags, or stop/close/open/play of the MIDI device). It is
// the tick loop's cue part itself, so the loop hands it each second with nothing in between.
// Keeps nothing between calls but the last boundary told to the devices; reads intervalSec and
// secOpt of the run and the table at each cue.
class CuePlayer : public TimerCues
{
public:
    CuePlayer(const TimerState &timer, const CueSlotTable &table, SoundDevices &devices);

    void PlayCount(qint32 position) override;
    void PlayCountSecOpt(qint32 position) override;

    // The second at this position is coming at boundaryMs. The devices are told the boundary
    // of the first cue under the run's schedule (PlayCountSecOpt's when secOpt is 4 or more)
    // among this second and the next ones, lookAheadSeconds in all, so they can be ready for
    // it even when getting ready takes a while; each boundary is told once.
    void prepare(qint32 position, qint64 boundaryMs) override;
    static constexpr int lookAheadSeconds = 3;

    // Cues handed over ahead of their boundaries (see TimerCues::cueLeadMs): the lead the
    // devices want for the cue at this position, 0 where none sounds; the cue itself, placed on
    // its boundary (false when the devices could not, or none sounds there); and its withdrawal.
    qint64 cueLeadMs(qint32 position) const override;
    bool playAhead(qint32 position, qint64 boundaryMs) override;
    void withdrawAhead(qint64 boundaryMs) override;

    // Plays slot s as the table says (used by both players).
    void playSlot(int slot);

private:
    int slotAt(qint32 position) const; // under the run's schedule
    const TimerState &timer_;
    const CueSlotTable &table_;
    SoundDevices &devices_;
    qint64 told_ = -1;
};
