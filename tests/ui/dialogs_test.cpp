#include "ui/dialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(QtFilterFromPipes, TurnsLabelPatternPairsIntoQtFilters)
{
    const struct
    {
        const char *pipes, *qt;
    } cases[] = {
        {"*.wav", "*.wav (*.wav)"},
        {"*.mid", "*.mid (*.mid)"},
        {"Zenrik file|*.zrk", "Zenrik file (*.zrk)"},
        {"Zenrik file|*.zrk|All|*.*", "Zenrik file (*.zrk);;All (*.*)"},
        {"Sound|*.wav;*.mid", "Sound (*.wav *.mid)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qtFilterFromPipes(QString::fromUtf8(c.pipes)), QString::fromUtf8(c.qt))
            << c.pipes;
}

} // namespace
