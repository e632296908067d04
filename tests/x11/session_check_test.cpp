// When the services refuse to start, and the sounds of the three beeps.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/x11/session_check.h"

namespace loopdeck::x11 {
namespace {

TEST(SessionProblem, RefusesWaylandAndMissingExtensions) {
    struct Case {
        SessionFacts facts;
        const char* says; // nullptr: no problem
    };
    const SessionFacts fine{nullptr, "x11", false, true, true};
    auto with = [&](auto change) {
        SessionFacts f = fine;
        change(f);
        return f;
    };
    const Case cases[] = {
        {fine, nullptr},
        {with([](SessionFacts& f) { f.sessionType = nullptr; }), nullptr},
        {with([](SessionFacts& f) { f.waylandDisplay = ""; }), nullptr},
        {with([](SessionFacts& f) { f.waylandDisplay = "wayland-0"; }), "Wayland"},
        {with([](SessionFacts& f) { f.sessionType = "wayland"; }), "Wayland"},
        {with([](SessionFacts& f) { f.xwayland = true; }), "Wayland"}, // a clean environment
        {with([](SessionFacts& f) { f.xinput21 = false; }), "XInput"},
        {with([](SessionFacts& f) { f.xtest = false; }), "XTEST"},
        {with([](SessionFacts& f) { f.xwayland = true, f.xtest = false; }), "Wayland"},
    };
    for (const auto& c : cases) {
        const std::string problem = SessionProblem(c.facts);
        if (c.says == nullptr) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line: " << problem;
        }
    }
}

TEST(BeepEventId, ThreeKindsThreeFreedesktopSounds) {
    EXPECT_STREQ(BeepEventId(Beep::Ok), "dialog-information");
    EXPECT_STREQ(BeepEventId(Beep::IconError), "dialog-error");
    EXPECT_STREQ(BeepEventId(Beep::IconQuestion), "window-question");
}

} // namespace
} // namespace loopdeck::x11
