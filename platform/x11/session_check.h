// What the X services need from the session, and the sounds they ask for,
// decided without a display so the rules can be tested.
#pragma once

#include <string>
#include <vector>

#include "platform/services.h"

namespace loopdeck::x11 {

// What the X server says about itself decides whether it is Xwayland; the
// environment speaks only when no X server answers, since a variable left
// over from a Wayland desktop (in a nested X server, Xvnc, or an Xorg session
// started from one) says nothing about the server that does answer.
struct SessionFacts {
    bool displayOpened = false;           // an X server answered
    const char* waylandDisplay = nullptr; // $WAYLAND_DISPLAY
    const char* sessionType = nullptr;    // $XDG_SESSION_TYPE
    bool xwayland = false;                // the server has the XWAYLAND extension
    std::vector<std::string> devices;     // the server's input devices (older Xwayland
                                          // has no extension but names them "xwayland-...")
    bool xinput21 = false;                // XInput 2.1 or later
    bool xtest = false;
};

// Empty when the keyboard and mouse can be watched and synthesised, and when
// no X server answered outside a Wayland session (the caller says that the
// display cannot be opened); else the one message that says why not and what
// to do.
std::string SessionProblem(const SessionFacts& facts);

// The freedesktop event sound of a beep kind.
const char* BeepEventId(Beep kind);

} // namespace loopdeck::x11
