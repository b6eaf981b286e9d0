#pragma once

#include "engine/timer_hooks.h"

// The display part of a timer run without a window: it shows no time and draws no dial. The
// sound tests run the tick loop over it and the cue players.
class BlankDisplay final : public TimerDisplay
{
public:
    void showTime(const QString &) override {}
    void dialStep() override {}
    bool progressShown() const override { return false; }
};
