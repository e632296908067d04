// What the X services need from the session, and the sounds they ask for,
// decided without a display so the rules can be tested.
#pragma once

#include <string>

#include "platform/services.h"

namespace loopdeck::x11 {

struct SessionFacts {
    const char* waylandDisplay = nullptr; // $WAYLAND_DISPLAY
    const char* sessionType = nullptr;    // $XDG_SESSION_TYPE
    bool xwayland = false;                // the server has the XWAYLAND extension
    bool xinput21 = false;                // XInput 2.1 or later
    bool xtest = false;
};

// Empty when the keyboard and mouse can be watched and synthesised; else the
// one message that says why not and what to do.
std::string SessionProblem(const SessionFacts& facts);

// The freedesktop event sound of a beep kind.
const char* BeepEventId(Beep kind);

} // namespace loopdeck::x11
