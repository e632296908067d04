// When the services refuse to start, and the sounds of the three beeps.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/x11/session_check.h"

namespace loopdeck::x11 {
namespace {

// Each row starts from a session that passes and changes only what its name tells, so a failing
// row points at one rule. With a server, its own signs decide: Xwayland's come before a missing
// extension, and the environment is not heard. Without a server, missing extensions are not
// reported, and only a Wayland environment is.
TEST(SessionProblem, TheXServerDecidesAndTheEnvironmentOnlyWithoutOne) {
    struct Case {
        const char* what;
        SessionFacts facts;
        const char* says; // nullptr: no problem
    };
    SessionFacts fine;
    fine.displayOpened = true;
    fine.sessionType = "x11";
    fine.devices = {"Virtual core pointer", "Virtual core keyboard",
                    "AT Translated Set 2 keyboard"};
    fine.xinput21 = fine.xtest = true;
    // Works on a copy of fine, so the change made for one row cannot leak into the next.
    auto with = [&](auto change) {
        SessionFacts f = fine;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"an Xorg session", fine, nullptr},
        {"no session type", with([](SessionFacts& f) { f.sessionType = nullptr; }), nullptr},
        // Left over from a Wayland desktop around a nested X server or Xvnc.
        {"stale WAYLAND_DISPLAY", with([](SessionFacts& f) { f.waylandDisplay = "wayland-0"; }),
         nullptr},
        {"stale session type", with([](SessionFacts& f) { f.sessionType = "wayland"; }), nullptr},
        {"XWAYLAND extension", with([](SessionFacts& f) { f.xwayland = true; }), "Wayland"},
        {"Xwayland's devices", with([](SessionFacts& f) {
             // This row leaves the xwayland flag alone, so the device name must be enough. The row
             // after it has the same word behind "my " and expects no problem, which a search
             // anywhere in the name would fail.
             f.devices = {"Virtual core pointer", "xwayland-pointer:13"};
         }),
         "Wayland"},
        {"a device named like Xwayland's elsewhere in the name",
         with([](SessionFacts& f) { f.devices = {"my xwayland-keyboard"}; }), nullptr},
        {"no XInput 2.1", with([](SessionFacts& f) { f.xinput21 = false; }), "XInput"},
        {"no XTEST", with([](SessionFacts& f) { f.xtest = false; }), "XTEST"},
        {"Xwayland without XTEST",
         with([](SessionFacts& f) { f.xwayland = true, f.xtest = false; }), "Wayland"},
        // No X server answers: only then does the environment speak.
        {"no display, Wayland session",
         with([](SessionFacts& f) { f.displayOpened = false, f.waylandDisplay = "wayland-0"; }),
         "Wayland"},
        {"no display, Wayland session type",
         with([](SessionFacts& f) { f.displayOpened = false, f.sessionType = "wayland"; }),
         "Wayland"},
        {"no display, empty WAYLAND_DISPLAY",
         with([](SessionFacts& f) { f.displayOpened = false, f.waylandDisplay = ""; }), nullptr},
        {"no display, no Wayland", with([](SessionFacts& f) { f.displayOpened = false; }), nullptr},
        {"no display, facts of no server",
         with([](SessionFacts& f) { f.displayOpened = false, f.xinput21 = f.xtest = false; }),
         nullptr},
    };
    for (const auto& c : cases) {
        const std::string problem = SessionProblem(c.facts);
        if (c.says == nullptr) {
            EXPECT_EQ(problem, "") << c.what;
        } else {
            // Looks for one telling word, so the rest of the message can be reworded without
            // touching the table.
            EXPECT_NE(problem.find(c.says), std::string::npos) << c.what << ": " << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line: " << problem;
        }
    }
}

// The ids are compared as text, not as pointers. A misspelt id would still compile, so the exact
// spelling is pinned here.
TEST(BeepEventId, ThreeKindsThreeFreedesktopSounds) {
    EXPECT_STREQ(BeepEventId(Beep::Ok), "dialog-information");
    EXPECT_STREQ(BeepEventId(Beep::IconError), "dialog-error");
    EXPECT_STREQ(BeepEventId(Beep::IconQuestion), "window-question");
}

} // namespace
} // namespace loopdeck::x11
