/*
 * Finds the longest gap between an output's first mixes, turns recent pauses into a warm-up lead,
 * and detects a stall when the play position stops moving.
 */
#include "flow_monitor.h"

#include <algorithm>

void FlowMeter::reset()
{
    mixes_ = 0;
    lastNs_ = 0;
    longestNs_ = 0;
}

bool FlowMeter::mixed(qint64 nowNs, qint64 *pauseMs)
{
    if (mixes_ >= warmMixes)
        return false;
    // The first mix has no predecessor; its gap would count from 0.
    if (mixes_ > 0)
        longestNs_ = std::max(longestNs_, nowNs - lastNs_);
    lastNs_ = nowNs;
    if (++mixes_ < warmMixes)
        return false;
    *pauseMs = longestNs_ / 1000000;
    return true;
}

void FlowMonitor::flowed(qint64 pauseMs)
{
    recentPausesMs_.push_back(pauseMs);
    if (recentPausesMs_.size() > warmUpsKept)
        recentPausesMs_.pop_front();
}

qint64 FlowMonitor::warmUpLeadMs() const
{
    if (recentPausesMs_.empty())
        return 0;
    const qint64 longest = *std::max_element(recentPausesMs_.begin(), recentPausesMs_.end());
    return longest >= warmUpMs ? longest : 0;
}

void FlowMonitor::opened(qint64 nowMs)
{
    // Any frame from 0 up differs from -1, so the first stalled() after an open restarts the
    // timing.
    lastFrame_ = -1;
    lastMoveMs_ = nowMs;
}

bool FlowMonitor::stalled(qint64 nowMs, qint64 nowFrame, bool flowing, bool onServer)
{
    if (nowFrame != lastFrame_) {
        lastFrame_ = nowFrame;
        lastMoveMs_ = nowMs;
        return false;
    }
    return nowMs - lastMoveMs_ >= (onServer && !flowing ? serverStalledMs : stalledMs);
}

void FlowMonitor::idle(qint64 nowMs, qint64 nowFrame)
{
    // Silence counts as movement, so idle time never adds to a stall.
    lastFrame_ = nowFrame;
    lastMoveMs_ = nowMs;
}
