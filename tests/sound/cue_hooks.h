#pragma once

#include "engine/timer_loop.h"
#include "sound/cue_player.h"

// Tick-loop hooks that hand each processed second to the cue players and announce the next
// boundary to them, as the main window does, without a window.
class CueHooks final : public TimerHooks
{
public:
    explicit CueHooks(CuePlayer &player) : player_(player) {}
    void showTime(const QString &) override {}
    void dialStep() override {}
    bool progressShown() const override { return false; }
    void playCount(qint32 position) override { player_.PlayCount(position); }
    void playCountSecOpt(qint32 position) override { player_.PlayCountSecOpt(position); }
    void nextSecond(qint32 position, qint64 boundaryMs) override
    {
        player_.prepare(position, boundaryMs);
    }
    qint64 cueLeadMs(qint32 position) const override { return player_.cueLeadMs(position); }
    bool playCountAhead(qint32 position, qint64 boundaryMs) override
    {
        return player_.playAhead(position, boundaryMs);
    }
    void cueWithdrawn(qint64 boundaryMs) override { player_.withdrawAhead(boundaryMs); }

private:
    CuePlayer &player_;
};
