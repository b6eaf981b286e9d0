#pragma once

#include "main_window_parts.h"
#include "ui/frm_main.h"

#include <QString>
#include <gtest/gtest.h>

// The main window over ManualMainWindowParts, loaded, shown and active as the program has it once
// the splash has gone. Ending the program only counts in programEnds. Window tests derive from it
// and find the controls by the names the program gives them.
class ShownMainWindowTest : public ::testing::Test, protected ManualMainWindowParts
{
protected:
    void SetUp() override;

    // The window's child of type W named `name`; a test fails when there is none.
    template <typename W> W *find(const char *name) const
    {
        W *w = window.findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    frmMain window{context()};
    int programEnds = 0;
};
