#pragma once

class QString;

// What the window system lets the program do with its own windows, by the name of Qt's platform
// (QGuiApplication::platformName()).

// Whether a window the program minimised can be brought back by the program. On X11 it can;
// Wayland gives a client a request to minimise but none to restore, and a compositor may show no
// place to restore it from either, so a main window minimised at START would be out of reach for
// the whole run, and with it STOP. There the main window stays as it is.
bool canRestoreMinimised(const QString &platformName);

// Whether a window's shape cuts what it shows. On X11 the shape cuts the window; Wayland takes
// a mask only for the presses, and the window still shows its whole rectangle. There the
// progress window is left a rectangle, so the black face that shows also takes every press.
bool canShapeWindows(const QString &platformName);
