#include "ui/progress_layout.h"
#include "ui/progress_state.h"

#include <gtest/gtest.h>

namespace {

// A screen of 1024 x 768 pixels at 15 twips per pixel, alone on the desktop.
const ScreenTwips screen1024{QRectF(0, 0, 15360, 11520), QRectF(0, 0, 15360, 11520)};
const QList<QRectF> oneScreen{screen1024.available};

ProgressLayout lay(qint16 mode, ProgressState &state, float cx = 7680, float cy = 5760)
{
    return layoutProgress(mode, state, cx, cy, screen1024, oneScreen, 15360, 11000, 15, 15);
}

TEST(ProgressLayout, ModesOnA1024By768Screen)
{
    struct Case
    {
        qint16 mode;
        float width, height;
        QSize region;
        float bellLeft, bellTop;
        float shapeLeft, shapeTop, shapeWidth, shapeHeight;
    };
    const Case cases[] = {
        {2, 7680, 5760, {512, 384}, 3600, 2640, 2560, 1920, 2560, 1920},
        {3, 3840, 2880, {256, 192}, 1680, 1200, 1280, 960, 1280, 960},
        // Any other mode keeps the design size.
        {7, 3210, 3210, {214, 214}, 1365, 1365, 1070, 1070, 1070, 1070},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ProgressState state;
        state.flagCenter = true;
        const ProgressLayout l = lay(c.mode, state);
        EXPECT_FALSE(l.maximised);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
        EXPECT_EQ(l.regionPx, c.region);
        EXPECT_EQ(l.bellLeft, c.bellLeft);
        EXPECT_EQ(l.bellTop, c.bellTop);
        EXPECT_EQ(l.shapeLeft, c.shapeLeft);
        EXPECT_EQ(l.shapeTop, c.shapeTop);
        EXPECT_FLOAT_EQ(l.shapeWidth, c.shapeWidth);
        EXPECT_FLOAT_EQ(l.shapeHeight, c.shapeHeight);
    }
}

TEST(ProgressLayout, PlacementByCentreStoredPlaceAndMode)
{
    struct Case
    {
        const char *name;
        qint16 mode;
        bool flagCenter;
        float storedLeft, storedTop; // before the layout
        float left, top;             // the window's place
        float afterLeft, afterTop;   // the stored place after the layout
    };
    const Case cases[] = {
        {"mode 3 centred", 3, true, 0, 0, 5080, 3560, 5080, 3560},
        {"mode 2 centred", 2, true, 0, 0, 3160, 2120, 3160, 2120},
        {"mode 2 from a file without LEFT/TOP", 2, false, 0, 0, 0, 0, 0, 0},
        {"mode 3 at a stored place", 3, false, 1234.5f, 987.25f, 1234.5f, 987.25f, 1234.5f,
         987.25f},
        {"mode 7 in the middle of the screen", 7, true, 11, 22, 6075, 4155, 11, 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgressState state;
        state.flagCenter = c.flagCenter;
        state.progressLeft = c.storedLeft;
        state.progressTop = c.storedTop;
        const ProgressLayout l = lay(c.mode, state, 7000, 5000);
        EXPECT_EQ(l.left, c.left);
        EXPECT_EQ(l.top, c.top);
        EXPECT_EQ(l.shownLeft, c.left);
        EXPECT_EQ(l.shownTop, c.top);
        EXPECT_EQ(state.progressLeft, c.afterLeft);
        EXPECT_EQ(state.progressTop, c.afterTop);
    }
}

TEST(ProgressLayout, FullModeTakesTheMaximisedSizeAndLeavesThePlaceAlone)
{
    ProgressState state;
    state.flagCenter = true;
    state.progressLeft = 300;
    state.progressTop = 400;
    const ProgressLayout l = lay(1, state);
    EXPECT_TRUE(l.maximised);
    EXPECT_EQ(l.width, 15360);
    EXPECT_EQ(l.height, 11000);
    EXPECT_EQ(l.regionPx, QSize(1024, 733));
    EXPECT_EQ(l.bellLeft, 7680 - 240);
    EXPECT_EQ(l.bellTop, 5500 - 240);
    EXPECT_EQ(state.progressLeft, 300);
    EXPECT_EQ(state.progressTop, 400);
}

// A stored place may come from a larger desktop: a window whose centre is on no screen is shown
// at the nearest place inside the chosen one, and the stored place stays until unload.
TEST(ProgressLayout, AWindowOffEveryScreenIsBroughtBackToTheNearestPlace)
{
    struct Case
    {
        const char *name;
        float storedLeft, storedTop;
        float shownLeft, shownTop;
    };
    const Case cases[] = {
        {"far right and below", 40000, 30000, 15360 - 3840, 11520 - 2880},
        {"far left and above", -90000, -5000, 0, 0},
        {"beyond the right edge only", 15000, 100, 15360 - 3840, 100},
        // The centre is still on the screen: the window stays where it was put, partly off.
        {"partly off on the left", -1800, 500, -1800, 500},
        {"partly off at the bottom", 2000, 10000, 2000, 10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgressState state;
        state.progressLeft = c.storedLeft;
        state.progressTop = c.storedTop;
        const ProgressLayout l = lay(3, state);
        EXPECT_EQ(l.shownLeft, c.shownLeft);
        EXPECT_EQ(l.shownTop, c.shownTop);
        EXPECT_EQ(l.left, c.storedLeft);
        EXPECT_EQ(state.progressLeft, c.storedLeft);
        EXPECT_EQ(state.progressTop, c.storedTop);
    }

    // On a desktop of two screens, a place on the second one is not off-screen.
    const QList<QRectF> two{screen1024.available, QRectF(15360, 0, 15360, 11520)};
    ProgressState state;
    state.progressLeft = 20000;
    state.progressTop = 1000;
    const ProgressLayout l = layoutProgress(3, state, 0, 0, screen1024, two, 15360, 11520, 15, 15);
    EXPECT_EQ(l.shownLeft, 20000);
}

} // namespace
