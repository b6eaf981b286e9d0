/*
 * Brings the window up in order: end hook, load, show, wait until active.
 */
#include "shown_main_window.h"

#include <QTest>

void ShownMainWindowTest::SetUp()
{
    window.endProgram = [this] { ++programEnds; };
    window.Form_Load();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}
