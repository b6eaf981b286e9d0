#include "x11_window.h"

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, 0, quint16(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

} // namespace

void keepOffTaskbar(QWidget *window)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!window || !x11 || !x11->connection())
        return;
    xcb_connection_t *c = x11->connection();
    const auto id = xcb_window_t(window->winId()); // creates the native window if need be
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t states[2] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                  atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || states[0] == XCB_ATOM_NONE || states[1] == XCB_ATOM_NONE)
        return;
    if (window->isVisible()) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // A mapped window asks the window manager (one message per state: _NET_WM_STATE_ADD).
        for (const xcb_atom_t s : states) {
            xcb_client_message_event_t ev{};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = id;
            ev.type = state;
            ev.data.data32[0] = 1;
            ev.data.data32[1] = s;
            ev.data.data32[3] = 1; // from a normal application
            xcb_send_event(c, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&ev));
        }
    } else {
        // An unmapped window sets the property itself; the window manager reads it at the map.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, 2, states);
    }
    xcb_flush(c);
}

void preferPlainImageTransfer()
{
    // Qt's xcb backing store hands the window's pixels to the X server in shared memory, and
    // before it paints again over what it last handed over it waits for a round trip to the
    // server, so the server has surely read them. The clock repaints the same few pixels every
    // second, so every second paid that round trip: the main thread blocked on Qt's XCB thread,
    // three wake-ups where one does (measured under Xvfb between cue groups: 3.9 a second, 1.1
    // without). Sent through the socket instead, the changed pixels need no reply. Qt reads the
    // choice once, when the application connects to the X server. A choice of the user's own
    // stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}
