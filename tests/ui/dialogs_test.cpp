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
        // A label that names its patterns already is the whole filter: "label (label)" would
        // list no file at all.
        {"Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk)", "Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk)"},
        {"Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk)|*.zrk|すべてのﾌｧｲﾙ(*.*)|*.*",
         "Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk);;すべてのﾌｧｲﾙ(*.*)"},
        {"Text(*.txt)|*.zrk", "Text(*.txt) (*.zrk)"}, // a label naming other patterns
        {"(note)", "(note) ((note))"},                // parentheses without a pattern
    };
    for (const auto &c : cases)
        EXPECT_EQ(qtFilterFromPipes(QString::fromUtf8(c.pipes)), QString::fromUtf8(c.qt))
            << c.pipes;
}

} // namespace
