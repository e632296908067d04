#include "platform/x11/session_check.h"

#include <algorithm>
#include <cstring>

namespace loopdeck::x11 {

std::string SessionProblem(const SessionFacts& facts) {
    // Under Wayland an X client sees the input of its own windows only, so
    // every hotkey would go unnoticed while other programs have the focus.
    bool wayland = false;
    if (facts.displayOpened) {
        wayland = facts.xwayland || std::any_of(facts.devices.begin(), facts.devices.end(),
                                                [](const std::string& name) {
                                                    return name.starts_with("xwayland-");
                                                });
    } else {
        wayland = (facts.waylandDisplay != nullptr && facts.waylandDisplay[0] != '\0') ||
                  (facts.sessionType != nullptr && std::strcmp(facts.sessionType, "wayland") == 0);
    }
    if (wayland) {
        return "Loopdeck needs an X11 session: in a Wayland session it cannot see the keys "
               "pressed in other programs. Log out and choose an X11 (Xorg) session at the "
               "login screen.";
    }
    if (!facts.displayOpened) {
        return {};
    }
    if (!facts.xinput21) {
        return "Loopdeck needs the X server's XInput extension, version 2.1 or later, to "
               "watch the keyboard and mouse.";
    }
    if (!facts.xtest) {
        return "Loopdeck needs the X server's XTEST extension to play macros back.";
    }
    return {};
}

const char* BeepEventId(Beep kind) {
    switch (kind) {
    case Beep::IconError:
        return "dialog-error";
    case Beep::IconQuestion:
        return "window-question"; // the freedesktop theme has no dialog-question
    case Beep::Ok:
    default:
        return "dialog-information";
    }
}

} // namespace loopdeck::x11
