// The record tick: how a definition ends, and what a recording logs, where
// and with which delays.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// An event as (code, down) for comparing what was logged.
std::vector<std::pair<int, int>> Presses(const std::vector<MACROEVENT>& events) {
    std::vector<std::pair<int, int>> out;
    for (const MACROEVENT& e : events)
        out.emplace_back(e.bVk, e.bDown);
    return out;
}
using P = std::pair<int, int>;

// --- Defining ---------------------------------------------------------------

enum class Outcome { Cancelled, NewMacro, Extended };

struct DefineCase {
    const char* name;
    std::vector<int> steps;   // +code presses, -code releases; a record tick after each
    KeySlots existingTrigger; // a macro already stored, or all 0
    Outcome outcome;
    KeySlots newTrigger;
};

void PrintTo(const DefineCase& c, std::ostream* os) {
    *os << c.name;
}

class Define : public ::testing::TestWithParam<DefineCase> {};

TEST_P(Define, TheCompletedCombinationDecides) {
    const DefineCase& c = GetParam();
    EngineHarness h;
    CMacro* existing = nullptr;
    if (c.existingTrigger != KeySlots{})
        existing = h.AddMacro(c.existingTrigger, {Event(70, true)});
    h.EnterDefining();
    h.fake.ClearLog();
    for (int step : c.steps) {
        if (step > 0)
            h.fake.Press(static_cast<KeyCode>(step));
        else
            h.fake.Release(static_cast<KeyCode>(-step));
        h.fake.FireTimer(TIMER_RECORD);
    }
    switch (c.outcome) {
    case Outcome::Cancelled:
        EXPECT_THAT(h.fake.LogOf({"beep"}), ElementsAre("beep error"));
        EXPECT_TRUE(h.engine.IsIdle());
        EXPECT_EQ(h.MacroCount(), existing ? 1u : 0u);
        break;
    case Outcome::NewMacro:
        EXPECT_THAT(h.fake.LogOf({"beep"}), ElementsAre("beep ok"));
        ASSERT_TRUE(h.engine.IsRecording());
        EXPECT_NE(Inside(h.engine).m_pCurMacro.get(), existing);
        EXPECT_THAT(Codes(Inside(h.engine).m_pCurMacro->m_keys),
                    ElementsAreArray(Codes(c.newTrigger)));
        break;
    case Outcome::Extended:
        EXPECT_THAT(h.fake.LogOf({"beep"}), ElementsAre("beep error"));
        ASSERT_TRUE(h.engine.IsRecording());
        EXPECT_EQ(Inside(h.engine).m_pCurMacro.get(), existing);
        EXPECT_THAT(Inside(h.engine).m_macros, IsEmpty());
        break;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Recorder, Define,
    ::testing::Values(
        DefineCase{"SetupKeyAloneCancels", {144, -144}, {}, Outcome::Cancelled, {}},
        DefineCase{"SetupKeyFirstCancels", {144, 65, -144, -65}, {}, Outcome::Cancelled, {}},
        DefineCase{"SetupKeyFirstMatchingATriggerExtends",
                   {144, 65, -65, -144}, {65, 144, 0, 0, 0}, Outcome::Extended, {}},
        DefineCase{"SetupKeyAfterAnotherKeyJoinsTheTrigger",
                   {65, 144, -144, -65}, {}, Outcome::NewMacro, {65, 144, 0, 0, 0}},
        DefineCase{"AClickMakesAButtonTrigger", {1, -1}, {}, Outcome::NewMacro, {1, 0, 0, 0, 0}},
        DefineCase{"TheCleanKeyIsAnOrdinaryKeyHere", {145, -145}, {}, Outcome::NewMacro,
                   {145, 0, 0, 0, 0}},
        DefineCase{"SlotsFollowTheOrderTheKeysWentDown",
                   {66, 17, 65, -17, -66, -65}, {}, Outcome::NewMacro, {66, 17, 65, 0, 0}},
        DefineCase{"AnExistingTriggerInAnyOrderExtends",
                   {65, 17, -65, -17}, {17, 65, 0, 0, 0}, Outcome::Extended, {}},
        DefineCase{"MoreKeysThanAnExistingTriggerMakeANewMacro",
                   {17, 65, 66, -17, -65, -66}, {17, 65, 0, 0, 0}, Outcome::NewMacro,
                   {17, 65, 66, 0, 0}}),
    CaseName());
// clang-format on

// A click whose cursor jitters enters the button again in a further slot.
TEST(Recorder, AJitteryClickInDefiningIsOneButton) {
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing click trigger" : "no macro yet");
        EngineHarness h;
        CMacro* macro = existing ? h.AddMacro({1, 0, 0, 0, 0}, {Event(70, true)}) : nullptr;
        h.EnterDefining();
        h.fake.SetCursor({100, 100});
        h.fake.Press(kLeftButton);
        h.fake.FireTimer(TIMER_RECORD);
        h.fake.SetCursor({101, 100});
        h.fake.FireTimer(TIMER_RECORD);
        h.fake.SetCursor({102, 101});
        h.fake.FireTimer(TIMER_RECORD);
        h.fake.Release(kLeftButton);
        h.fake.FireTimer(TIMER_RECORD);

        ASSERT_TRUE(h.engine.IsRecording());
        if (existing) {
            EXPECT_EQ(Inside(h.engine).m_pCurMacro.get(), macro);
        } else {
            const KeySlots& keys = Inside(h.engine).m_pCurMacro->m_keys;
            EXPECT_EQ(std::count(keys.begin(), keys.end(), kLeftButton), 1);
            EXPECT_EQ(std::count(keys.begin(), keys.end(), KeyCode{0}), kSlotCount - 1);
        }
    }
}

TEST(Recorder, AStopRightAfterTheTriggerStoresAMacroWithoutEvents) {
    EngineHarness h;
    h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true)});
    h.EnterRecording({65});
    h.Combo({144}, TIMER_RECORD);
    EXPECT_TRUE(h.engine.IsIdle());
    ASSERT_EQ(Inside(h.engine).m_macros.size(), 2u);
    EXPECT_THAT(Codes(Inside(h.engine).m_macros[1]->m_keys), ElementsAre(65, 0, 0, 0, 0));
    EXPECT_THAT(Inside(h.engine).m_macros[1]->m_events, IsEmpty());
}

// --- Recording ----------------------------------------------------------------

// Recordings without the pointer's path, whose drags follow the held button
// as further presses; the path has tests of its own (pointer_path_test.cpp).
struct RecordingHarness : EngineHarness {
    RecordingHarness() {
        engine.SetRecordMoves(false);
        EnterRecording({112});
    }
    // One record tick with the cursor at `at`.
    void Tick(Point at = {0, 0}) {
        fake.SetCursor(at);
        fake.FireTimer(TIMER_RECORD);
    }
    const std::vector<MACROEVENT>& Events() const { return Inside(engine).m_pCurMacro->m_events; }
};

TEST(Recorder, EventsTakeTheCursorOfTheirTickAndReleasesComeInSlotOrder) {
    RecordingHarness h;
    h.fake.Press(66);
    h.Tick({10, 20});
    h.fake.Press(65);
    h.Tick({30, 40});
    h.fake.Release(65);
    h.fake.Release(66);
    h.Tick({50, 60});

    const auto& events = h.Events();
    EXPECT_THAT(Presses(events), ElementsAre(P{66, 1}, P{65, 1}, P{66, 0}, P{65, 0}));
    EXPECT_EQ((Point{events[0].nX, events[0].nY}), (Point{10, 20}));
    EXPECT_EQ((Point{events[1].nX, events[1].nY}), (Point{30, 40}));
    EXPECT_EQ((Point{events[2].nX, events[2].nY}), (Point{50, 60}));
    EXPECT_EQ((Point{events[3].nX, events[3].nY}), (Point{50, 60}));
    EXPECT_EQ(events[2].dwDelay, 0u); // logged in the same tick as the next
}

// Before each new key went into the lowest free slot, 67 here overwrote the
// held 66, whose press was then logged a second time and 67's never.
TEST(Recorder, NewKeysNeverTakeTheSlotOfAKeyStillHeld) {
    RecordingHarness h;
    h.fake.Press(17);
    h.Tick();
    h.fake.Press(18);
    h.Tick();
    h.fake.Press(66);
    h.Tick();
    h.fake.Release(18); // frees slot 1 once its release is logged
    h.Tick();
    h.fake.Press(65);
    h.fake.Press(67);
    h.Tick();
    h.Tick();
    for (KeyCode key : std::initializer_list<KeyCode>{17, 65, 66, 67})
        h.fake.Release(key);
    h.Tick();

    EXPECT_THAT(Presses(h.Events()), ElementsAre(P{17, 1}, P{18, 1}, P{66, 1}, P{18, 0}, P{65, 1},
                                                 P{67, 1}, P{17, 0}, P{65, 0}, P{66, 0}, P{67, 0}));
}

// Before the placement that fills the last slot counted as a change, the
// fifth press was not logged in its tick, and never when it came up first.
TEST(Recorder, TheFifthKeyDownIsLoggedInItsTickEvenWhenItComesUpFirst) {
    RecordingHarness h;
    for (KeyCode key : std::initializer_list<KeyCode>{65, 66, 67, 68}) {
        h.fake.Press(key);
        h.Tick();
    }
    h.fake.Press(69);
    h.Tick({69, 69});
    h.fake.Release(69);
    h.Tick();
    h.fake.Press(70); // a sixth key takes the slot that 69 left
    h.Tick({70, 70});

    const auto& events = h.Events();
    EXPECT_THAT(Presses(events),
                ElementsAre(P{65, 1}, P{66, 1}, P{67, 1}, P{68, 1}, P{69, 1}, P{69, 0}, P{70, 1}));
    EXPECT_EQ((Point{events[4].nX, events[4].nY}), (Point{69, 69}));
    EXPECT_EQ((Point{events[6].nX, events[6].nY}), (Point{70, 70}));
}

TEST(Recorder, ADragIsOnePressPerMoveAndOneRelease) {
    RecordingHarness h;
    h.fake.Press(kLeftButton);
    h.Tick({10, 10});
    h.Tick({10, 10}); // not moved: nothing
    h.Tick({20, 20});
    h.Tick({30, 25});
    h.fake.Release(kLeftButton);
    h.Tick({40, 40});

    const auto& events = h.Events();
    ASSERT_THAT(Presses(events), ElementsAre(P{1, 1}, P{1, 1}, P{1, 1}, P{1, 0}));
    EXPECT_EQ((Point{events[1].nX, events[1].nY}), (Point{20, 20}));
    EXPECT_EQ((Point{events[2].nX, events[2].nY}), (Point{30, 25}));
    EXPECT_EQ((Point{events[3].nX, events[3].nY}), (Point{40, 40}));
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(0, 0, 0, 0, 0));
}

TEST(Recorder, TheSetupKeysPressIsNeverLoggedAndAKeyStillHeldKeepsOnlyItsPress) {
    RecordingHarness h;
    h.fake.Press(65);
    h.Tick();
    h.fake.Press(144);
    h.Tick();
    EXPECT_THAT(Presses(h.Events()), ElementsAre(P{65, 1}));
    CMacro* macro = Inside(h.engine).m_pCurMacro.get();
    h.fake.Release(144);
    h.fake.At(30, [&] { h.fake.Release(65); }); // the stop waits for it
    h.Tick();

    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_EQ(Inside(h.engine).m_macros.back().get(), macro);
    EXPECT_THAT(Presses(macro->m_events), ElementsAre(P{65, 1}));
}

TEST(Recorder, AReleaseThatThePassReachesAfterTheStopIsLoggedBeforeTheStamp) {
    RecordingHarness h;
    h.fake.Press(144);
    h.Tick();
    h.fake.Press(65);
    h.Tick();
    CMacro* macro = Inside(h.engine).m_pCurMacro.get();
    h.fake.SetTickCount(h.fake.Now() + 200);
    h.fake.Release(144);
    h.fake.Release(65);
    h.Tick();

    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_THAT(Presses(macro->m_events), ElementsAre(P{65, 1}, P{65, 0}));
    // Stamped once, after the pass: the stamp used to come first, and the
    // release then overwrote the press's delay with 0.
    EXPECT_NEAR(macro->m_events[0].dwDelay, 200, 1);
    EXPECT_EQ(macro->m_events.back().dwDelay, 0u);
}

// A setup key set to a mouse button, dragged: its copies used to fill every
// slot, beep once each at the stop and overwrite the last delay with 0.
TEST(Recorder, ADraggedSetupButtonStopsOnceWithTheUsersPause) {
    RecordingHarness h;
    h.engine.SetSetupKey(kRightButton);
    h.fake.ClearLog();
    h.fake.Press(65);
    h.Tick({5, 5});
    h.fake.Press(kRightButton);
    for (int i = 1; i <= 5; ++i)
        h.Tick({5 + i, 5}); // a drag: the button is seen again at every tick
    h.fake.Press(66);       // seen beside the setup button
    h.Tick({20, 5});
    h.fake.Release(66);
    h.fake.Release(65);
    h.Tick({20, 5});
    CMacro* macro = Inside(h.engine).m_pCurMacro.get();
    EXPECT_THAT(h.fake.LogOf({"beep"}), IsEmpty());
    h.fake.SetTickCount(h.fake.Now() + 400); // the pause before the next cycle
    h.fake.Release(kRightButton);
    h.Tick({30, 5});

    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_THAT(h.fake.LogOf({"beep"}), ElementsAre("beep ok"));
    EXPECT_THAT(Presses(macro->m_events), ElementsAre(P{65, 1}, P{66, 1}, P{65, 0}, P{66, 0}));
    EXPECT_NEAR(macro->m_events.back().dwDelay, 400, 1);
}

// The clean key's release throws the macro being recorded away, whatever
// else comes up with it; its press is logged like any other key's.
struct DiscardCase {
    const char* name;
    bool extension;              // recording extends the stored macro {66} rather than a new {112}
    KeyCode cleanKey;            // 145 unless it equals the setup key
    std::vector<KeyCode> before; // combinations recorded first
    std::vector<KeyCode> keys;   // down in one tick, up together in the next
    std::vector<P> wantBeforeRelease;
};

class Discard : public ::testing::TestWithParam<DiscardCase> {};

TEST_P(Discard, TheCleanKeysReleaseDiscardsTheMacro) {
    const DiscardCase& c = GetParam();
    EngineHarness h;
    h.engine.SetCleanKey(c.cleanKey);
    if (c.extension) {
        h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true), Event(70, false)});
        h.EnterDefining();
        h.Combo({66}, TIMER_RECORD);
    } else {
        h.EnterRecording({112});
    }
    ASSERT_TRUE(h.engine.IsRecording());
    for (KeyCode key : c.before)
        h.Combo({key}, TIMER_RECORD);
    for (KeyCode key : c.keys)
        h.fake.Press(key);
    h.fake.FireTimer(TIMER_RECORD);
    EXPECT_THAT(Presses(Inside(h.engine).m_pCurMacro->m_events),
                ElementsAreArray(c.wantBeforeRelease));

    h.fake.ClearLog();
    for (KeyCode key : c.keys)
        h.fake.Release(key);
    h.fake.FireTimer(TIMER_RECORD);

    EXPECT_THAT(h.fake.LogOf({"beep"}), ElementsAre("beep question"));
    EXPECT_EQ(h.MacroCount(), 0u);
    EXPECT_TRUE(h.engine.IsIdle());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Recorder, Discard,
    ::testing::Values(
        DiscardCase{"TheCleanKeyAlone", false, 145, {}, {145}, {P{145, 1}}},
        DiscardCase{"ACleanKeyEqualToTheSetupKey", false, 144, {65}, {144},
                    {P{65, 1}, P{65, 0}}},
        DiscardCase{"CleanAndSetupKeyInOneSweep", false, 145, {}, {144, 145}, {P{145, 1}}},
        DiscardCase{"DuringAnExtensionTheWholeMacroGoes", true, 145, {71}, {145},
                    {P{70, 1}, P{70, 0}, P{71, 1}, P{71, 0}, P{145, 1}}}),
    CaseName());
// clang-format on

TEST(Recorder, DelaysAreTheTimeBetweenTheTicksThatNoticedTheEvents) {
    EngineHarness h;
    h.engine.Start();                        // idle ticks at 500, 1000, ...
    h.fake.SetTickCount(0xFFFFFFFFu - 1500); // the clock wraps during the recording
    h.fake.At(400, [&] { h.fake.Press(144); });
    h.fake.At(700, [&] { h.fake.Release(144); }); // Defining from the tick at 1000
    h.fake.At(1100, [&] { h.fake.Press(65); });
    h.fake.At(1150, [&] { h.fake.Release(65); }); // Recording
    h.fake.At(1300, [&] { h.fake.Press(66); });
    h.fake.At(1345, [&] { h.fake.Release(66); });
    h.fake.At(1600, [&] { h.fake.Press(144); });
    h.fake.At(1800, [&] { h.fake.Release(144); });
    h.fake.Advance(2000);

    ASSERT_EQ(Inside(h.engine).m_macros.size(), 1u);
    const auto& events = Inside(h.engine).m_macros[0]->m_events;
    ASSERT_THAT(Presses(events), ElementsAre(P{66, 1}, P{66, 0}));
    // Record ticks run every 10 ms from the one at 1000: 66 is noticed down
    // at 1300, up at 1350, and the stop at 1800.
    EXPECT_NEAR(events[0].dwDelay, 50, 1);
    EXPECT_NEAR(events[1].dwDelay, 450, 1);
}

// An extension goes on from the moment every key of the trigger is up: its
// first event gives the old last event the time since then, and a stop
// before any event gives it the time to the stop.
TEST(Recorder, AnExtensionRestampsTheOldLastEventFromWhenTheTriggerKeysWereUp) {
    for (bool withEvent : {true, false}) {
        SCOPED_TRACE(withEvent ? "with a new event" : "stopped at once");
        EngineHarness h;
        CMacro* macro =
            h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true), Event(70, false, 0, 0, 999)});
        h.EnterDefining();
        std::uint32_t upTick = 0;
        h.fake.WhenLogged("beep error", [&] {
            h.fake.Press(66); // the user is slow to let go of the trigger
            h.fake.At(40, [&] {
                h.fake.Release(66);
                upTick = h.fake.Now();
            });
        });
        h.Combo({66}, TIMER_RECORD);
        ASSERT_EQ(Inside(h.engine).m_pCurMacro.get(), macro);
        EXPECT_NEAR(Inside(h.engine).m_dwLastTick - upTick, 0, 1);

        h.fake.SetTickCount(upTick + 300);
        if (withEvent)
            h.Combo({71}, TIMER_RECORD);
        else
            h.Combo({144}, TIMER_RECORD);

        ASSERT_GE(macro->m_events.size(), 2u);
        EXPECT_NEAR(macro->m_events[1].dwDelay, 300, 1);
        EXPECT_EQ(macro->m_events.size(), withEvent ? 4u : 2u);
    }
}

TEST(Recorder, TheSweepAfterTheStopLeavesItsFindingsForTheIdleTick) {
    RecordingHarness h;
    h.Combo({65}, TIMER_RECORD);
    CMacro* macro = Inside(h.engine).m_pCurMacro.get();
    // A key that goes down once the stop has waited for every key up.
    h.fake.WhenLogged("start 50 500", [&] { h.fake.Press(67); });
    h.Combo({144}, TIMER_RECORD);

    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(67, 0, 0, 0, 0));
    EXPECT_THAT(Presses(macro->m_events), ElementsAre(P{65, 1}, P{65, 0}));
    h.fake.Release(67);
}

} // namespace
} // namespace loopdeck::testing
