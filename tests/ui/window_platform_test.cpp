#include "ui/window_platform.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

// Only Wayland, under each of the names Qt's Wayland platforms go by, keeps the main window up
// at START and the progress window a rectangle.
TEST(WindowPlatform, OnlyWaylandCannotGiveAMinimisedWindowBackNorCutAWindowToAShape)
{
    const struct
    {
        const char *platform;
        bool restores; // and shapes
    } cases[] = {
        {"xcb", true},           {"offscreen", true}, {"windows", true},
        {"cocoa", true},         {"wayland", false},  {"wayland-egl", false},
        {"wayland-brcm", false}, {"Wayland", false},  {"", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(canRestoreMinimised(QString::fromLatin1(c.platform)), c.restores) << c.platform;
        EXPECT_EQ(canShapeWindows(QString::fromLatin1(c.platform)), c.restores) << c.platform;
    }
}

} // namespace
