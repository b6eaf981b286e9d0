#pragma once

// Judges the sounds found in a recording of a sink's monitor against the moments they were due
// at. Such a recording keeps the sink's clock, so its sounds lie as far apart as the sink played
// them, but where it begins on the wall clock is known only roughly (the recorder's start, a
// fresh monitor's first samples). So the moments are laid on the recording at the median of the
// sounds' offsets from them, and each sound is judged against its own moment: one late sound is
// one error, not two wrong gaps, and a sound a whole second off stands out however the rest lie.

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// As many sounds as moments (none lost, none doubled), each within `tolerance` of its own
// moment; all in seconds.
inline void expectEachAtItsMoment(const std::vector<double> &heard,
                                  const std::vector<double> &moments, double tolerance)
{
    QStringList said;
    for (double at : heard)
        said << QString::number(at, 'f', 3);
    ASSERT_EQ(heard.size(), moments.size()) << "heard at " << said.join(u' ').toStdString();
    std::vector<double> offsets;
    for (size_t i = 0; i < heard.size(); ++i)
        offsets.push_back(heard[i] - moments[i]);
    std::sort(offsets.begin(), offsets.end());
    const size_t n = offsets.size();
    const double offset = (offsets[(n - 1) / 2] + offsets[n / 2]) / 2;
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_NEAR(heard[i] - offset, moments[i], tolerance)
            << "the sound due at " << moments[i] << " s; heard at " << said.join(u' ').toStdString()
            << " s of the recording, the moments laid at +" << offset << " s";
}
