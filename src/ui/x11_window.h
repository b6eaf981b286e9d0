#pragma once

class QWidget;

// Window states that Qt has no call for. Each does nothing where the program does not run on X11
// (offscreen, Wayland, other systems).

// Keeps a top-level window off the task bar and the pager: sets _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER on its X11 window. The window manager reads the state when the window
// is mapped and drops it when the window is withdrawn, so call this before every show.
void keepOffTaskbar(QWidget *window);

// Has Qt send the windows' pixels to the X server through the socket rather than in shared
// memory (QT_XCB_NO_MITSHM, unless the user set it): a repaint then needs no round trip to the
// server first. Call it before the application object is made.
void preferPlainImageTransfer();
