/*
 * Turns a position in the interval into a cue slot, and a slot into calls on the sound devices.
 * Cues played on time, boundaries announced early and cues placed ahead all take their slot from
 * scheduledSlot. PlayCount and PlayCountSecOpt leave the choice of schedule to the caller, while
 * the look-ahead methods derive it from secOpt.
 */
#include "cue_player.h"

int scheduledSlot(qint32 position, qint32 intervalSec, qint32 secOpt, bool secOptPlayer)
{
    // The first test that holds decides: slot 0 wins wherever its second meets another slot's.
    const qint64 secondsLeft = qint64(intervalSec) - position;
    if (position == 0)
        return 0;
    // With intervalSec 60, secOpt 10 and secOptPlayer set, position 50 gives slot 4, and positions
    // 57, 58 and 59 give slots 3, 2 and 1.
    if (secOptPlayer && secondsLeft == secOpt)
        return 4;
    if (secondsLeft >= 1 && secondsLeft <= 3)
        return int(secondsLeft);
    return -1;
}

CuePlayer::CuePlayer(const TimerState &timer, const CueSlotTable &table, SoundDevices &devices)
    : timer_(timer), table_(table), devices_(devices)
{
}

void CuePlayer::PlayCount(qint32 position)
{
    const int slot = scheduledSlot(position, timer_.intervalSec, timer_.secOpt, false);
    if (slot >= 0)
        playSlot(slot);
}

void CuePlayer::PlayCountSecOpt(qint32 position)
{
    const int slot = scheduledSlot(position, timer_.intervalSec, timer_.secOpt, true);
    if (slot >= 0)
        playSlot(slot);
}

void CuePlayer::prepare(qint32 position, qint64 boundaryMs)
{
    // The modulo below would divide by zero on an interval of 0.
    if (timer_.intervalSec <= 0)
        return;
    const bool secOptPlayer = timer_.secOpt >= 4;
    for (int ahead = 0; ahead < lookAheadSeconds; ++ahead) {
        // Wrapping lets the end of one interval see the start of the next: with intervalSec 60,
        // position 59 and ahead 1 give position 0.
        const auto at = qint32((qint64(position) + ahead) % timer_.intervalSec);
        if (scheduledSlot(at, timer_.intervalSec, timer_.secOpt, secOptPlayer) < 0)
            continue;
        const qint64 boundary = boundaryMs + qint64(ahead) * 1000;
        // Calls one second apart reach the same boundary with a smaller ahead, so told_ keeps it
        // from being announced again.
        if (boundary != told_) {
            told_ = boundary;
            devices_.prepareFor(boundary);
        }
        return;
    }
}

int CuePlayer::slotAt(qint32 position) const
{
    // The schedule the tick loop's pass chooses: PlayCountSecOpt's when secOpt is 4 or more.
    return scheduledSlot(position, timer_.intervalSec, timer_.secOpt, timer_.secOpt >= 4);
}

qint64 CuePlayer::cueLeadMs(qint32 position) const
{
    if (timer_.intervalSec <= 0 || slotAt(position) < 0)
        return 0;
    return devices_.cueLeadMs();
}

bool CuePlayer::playAhead(qint32 position, qint64 boundaryMs)
{
    if (timer_.intervalSec <= 0)
        return false;
    const int slot = slotAt(position);
    // The slot is tested first, so beginCueAhead is not called for a silent second, and a begin
    // that succeeds is matched by endCueAhead below.
    if (slot < 0 || !devices_.beginCueAhead(boundaryMs))
        return false;
    playSlot(slot);
    devices_.endCueAhead();
    return true;
}

void CuePlayer::withdrawAhead(qint64 boundaryMs)
{
    devices_.withdrawCueAhead(boundaryMs);
}

void CuePlayer::playSlot(int slot)
{
    if (slot < 0 || slot >= cueSlotCount)
        return;
    const QString &file = table_.soundFile[size_t(slot)];
    switch (table_.soundKind[size_t(slot)]) {
    case Beep:
        devices_.beep();
        break;
    case Wave:
        // Slot 0 leaves out SND_NOSTOP, so it does not give way to a Wave still playing as the
        // other slots do.
        devices_.playWave(file, slot == 0 ? SND_ASYNC : SND_ASYNC | SND_NOSTOP);
        break;
    case Midi:
        // The device is released before the new file is opened, and midiPlay then starts the file
        // midiOpen loaded.
        devices_.midiStop();
        devices_.midiClose();
        devices_.midiOpen(file);
        devices_.midiPlay();
        break;
    default:
        break;
    }
}
