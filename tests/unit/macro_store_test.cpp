// The macro store: the trigger lookup, the held-trigger test, delay stamping,
// the release of what playback holds, and the full reset and shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One lookup case: the trigger of the only macro in the store, the codes in the released slots,
// and whether the macro should be taken.
struct MatchCase {
    KeySlots trigger;
    KeySlots released;
    bool match;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(Codes(c.trigger)) << " against "
        << ::testing::PrintToString(Codes(c.released));
}

class TriggerMatch : public ::testing::TestWithParam<MatchCase> {};

// The lookup ignores slot order but compares the number of filled slots, and every trigger code
// must be among the released ones. So {17, 17} matches {17, 66}, two filled slots each with 17
// found both times, but not {17}, where two slots face one.
TEST_P(TriggerMatch, CountsSlotsNotDistinctCodes) {
    const MatchCase& c = GetParam();
    EngineHarness h;
    CMacro* macro = h.AddMacro(c.trigger);
    // Writing the slots directly skips the key sweep, so a case can hold contents that pressing
    // keys would hardly produce.
    Inside(h.engine).m_released = c.released;
    // A match hands ownership to the caller. Holding it in a local keeps the macro alive while its
    // address is compared below.
    std::unique_ptr<CMacro> taken = Inside(h.engine).TakeMacroForReleased();
    if (c.match) {
        EXPECT_EQ(taken.get(), macro);
        EXPECT_THAT(Inside(h.engine).m_macros, IsEmpty());
    } else {
        EXPECT_EQ(taken, nullptr);
        EXPECT_EQ(Inside(h.engine).m_macros.size(), 1u);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Store, TriggerMatch,
    ::testing::Values(MatchCase{{17, 65, 0, 0, 0}, {0, 65, 0, 17, 0}, true},
                      MatchCase{{0, 0, 65, 0, 17}, {17, 65, 0, 0, 0}, true},
                      MatchCase{{17, 65, 0, 0, 0}, {17, 65, 66, 0, 0}, false},
                      MatchCase{{17, 65, 0, 0, 0}, {17, 0, 0, 0, 0}, false},
                      // A trigger with a repeated code, as a file can hold it.
                      MatchCase{{17, 17, 0, 0, 0}, {17, 66, 0, 0, 0}, true},
                      MatchCase{{17, 17, 0, 0, 0}, {17, 0, 0, 0, 0}, false},
                      // A drag leaves the button in several released slots.
                      MatchCase{{1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, false},
                      MatchCase{{1, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, true},
                      // Beyond the sweep: never released, never matched.
                      MatchCase{{240, 0, 0, 0, 0}, {65, 0, 0, 0, 0}, false}));
// clang-format on

TEST(Store, TheFirstMatchInListOrderIsTakenAndTheRestKeepTheirOrder) {
    EngineHarness h;
    CMacro* other = h.AddMacro({66, 0, 0, 0, 0});
    CMacro* first = h.AddMacro({17, 65, 0, 0, 0});
    // Holds the same two codes as the macro before it, in the other order, so both match the
    // released slots and only their place in the list decides.
    CMacro* second = h.AddMacro({65, 17, 0, 0, 0});
    CMacro* last = h.AddMacro({67, 0, 0, 0, 0});
    Inside(h.engine).m_released = {65, 17, 0, 0, 0};

    // The returned pointer is a temporary that frees the macro when this statement ends, so first
    // must not be dereferenced after it.
    EXPECT_EQ(Inside(h.engine).TakeMacroForReleased().get(), first);
    // This has to be an ASSERT, because the indexing below would run past the end of a shorter
    // vector.
    ASSERT_EQ(Inside(h.engine).m_macros.size(), 3u);
    EXPECT_EQ(Inside(h.engine).m_macros[0].get(), other);
    EXPECT_EQ(Inside(h.engine).m_macros[1].get(), second);
    EXPECT_EQ(Inside(h.engine).m_macros[2].get(), last);
}

TEST(Store, NoMacrosNoMatch) {
    EngineHarness h;
    Inside(h.engine).m_released = {65, 0, 0, 0, 0};
    EXPECT_EQ(Inside(h.engine).TakeMacroForReleased(), nullptr);
}

// Unlike the lookup on release, this test asks only that each nonzero trigger code be held. The
// extra 66 in the third case does no harm, and a trigger of all zeros counts as held because it
// has no code that could be missing.
TEST(Store, TriggerHeld) {
    struct Case {
        KeySlots trigger;
        KeySlots held;
        bool want;
    };
    const Case cases[] = {
        {{17, 65, 0, 0, 0}, {65, 0, 17, 0, 0}, true},
        {{17, 65, 0, 0, 0}, {17, 0, 0, 0, 0}, false},
        {{17, 65, 0, 0, 0}, {17, 65, 66, 0, 0}, true},
        {{0, 0, 0, 0, 0}, {}, true},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        Inside(h.engine).m_held = c.held;
        EXPECT_EQ(Inside(h.engine).IsTriggerHeld(CMacro(c.trigger)), c.want)
            << ::testing::PrintToString(Codes(c.trigger)) << " held "
            << ::testing::PrintToString(Codes(c.held));
    }
}

TEST(Store, StampDelaySubtractsAcrossTheWrapOfTheClock) {
    EngineHarness h;
    MACROEVENT event = Event(65, true);
    // The largest 32-bit tick value. Unsigned subtraction gives 9 - 4294967295 = 10 modulo 2^32:
    // one tick to reach zero and nine more.
    Inside(h.engine).m_dwLastTick = 4294967295u;
    h.fake.SetTickCount(9);
    Inside(h.engine).StampDelay(&event);
    EXPECT_EQ(event.dwDelay, 10u);
    EXPECT_EQ(Inside(h.engine).m_dwLastTick, 9u);

    h.fake.SetTickCount(25);
    Inside(h.engine).StampDelay(nullptr); // no event: only the moment is kept
    EXPECT_EQ(Inside(h.engine).m_dwLastTick, 25u);
    EXPECT_EQ(event.dwDelay, 10u);
}

TEST(Store, ReleasePressedKeysReleasesTheLatestPressFirst) {
    EngineHarness h;
    // The list is in press order and may repeat a code. Each entry gets its own release, from the
    // back: 4, 2, 1, 66, 1, 65, so button 1 is released twice. Codes 1, 2 and 4 go out as mouse
    // events at the current cursor position, the others as key events.
    Inside(h.engine).m_pressedKeys = {65, 1, 66, 1, 2, 4};
    h.fake.SetCursor({120, 45});

    Inside(h.engine).ReleasePressedKeys();

    EXPECT_THAT(h.fake.Log(),
                ElementsAre("mouse 0x40 120,45", "mouse 0x10 120,45", "mouse 0x4 120,45",
                            "key 66 up", "mouse 0x4 120,45", "key 65 up"));
    EXPECT_THAT(Inside(h.engine).m_pressedKeys, IsEmpty());
    // The vector's storage is given back, not just its elements cleared. ReleaseKeysBeforeExit
    // differs here: it keeps the capacity.
    EXPECT_EQ(Inside(h.engine).m_pressedKeys.capacity(), 0u);
    EXPECT_EQ(Inside(h.engine).m_ptCursor, (Point{120, 45}));
    EXPECT_EQ(h.fake.Cursor(), (Point{120, 45})); // not moved
}

TEST(Store, ReleasePressedKeysWithNothingPressedSendsNothing) {
    EngineHarness h;
    h.fake.SetCursor({3, 4});
    Inside(h.engine).ReleasePressedKeys();
    EXPECT_THAT(h.fake.Log(), IsEmpty());
    // The cursor position is read even when there is nothing to release.
    EXPECT_EQ(Inside(h.engine).m_ptCursor, (Point{3, 4}));
}

// ResetAll from each mode, reached the way the user reaches it.
enum class Mode { Idle, Defining, Recording, Extending, Playing };

// Indexes the names by enumerator value, so the array must keep the order of Mode and grow with
// it. The text also names the parameterised tests.
const char* ModeText(Mode mode) {
    static const char* const names[] = {"Idle", "Defining", "Recording", "Extending", "Playing"};
    return names[static_cast<int>(mode)];
}
void PrintTo(Mode mode, std::ostream* os) {
    *os << ModeText(mode);
}

// Brings the engine into `mode` with two macros in the store, the way the
// user gets there; in Playing, playback holds 70 and 71 down.
void Reach(EngineHarness& h, Mode mode) {
    // Playback presses 70 at 50 ms after the trigger and 71 at 60 ms, and the delay of 100 puts
    // the end at 160 ms. Advancing by 100 ms therefore leaves both keys down with playback still
    // running.
    h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true, 0, 0, 10), Event(71, true, 0, 0, 100)});
    h.AddMacro({67, 0, 0, 0, 0}, {Event(72, true)});
    switch (mode) {
    case Mode::Idle:
        h.engine.Start();
        break;
    case Mode::Defining:
        h.EnterDefining();
        break;
    case Mode::Recording:
        h.EnterRecording({65});
        h.Combo({68}, TIMER_RECORD);
        // A failed ASSERT only returns from this function, which is why callers wrap Reach in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(Inside(h.engine).m_pCurMacro->m_events.size(), 2u);
        break;
    case Mode::Extending:
        h.EnterDefining();
        // 67 is the trigger of the second stored macro, so this takes that macro for extension.
        // Its one event plus the press and release of 68 make three.
        h.Combo({67}, TIMER_RECORD);
        h.Combo({68}, TIMER_RECORD);
        ASSERT_EQ(Inside(h.engine).m_pCurMacro->m_events.size(), 3u);
        break;
    case Mode::Playing:
        h.engine.Start();
        h.Combo({66}, TIMER_IDLE);
        ASSERT_TRUE(h.engine.IsPlaying());
        h.fake.Advance(100); // 70 and then 71 pressed by playback
        ASSERT_THAT(Codes(Inside(h.engine).m_pressedKeys), ElementsAre(70, 71));
        break;
    }
}

class ResetAllFrom : public ::testing::TestWithParam<Mode> {};

TEST_P(ResetAllFrom, EveryModeEndsInIdleWithNoMacros) {
    EngineHarness h;
    // These differ from the 144 and 145 that the engine otherwise answers to, so a reset that put
    // the hotkeys back would show.
    h.engine.SetSetupKey(150);
    h.engine.SetCleanKey(151);
    const Mode mode = GetParam();
    ASSERT_NO_FATAL_FAILURE(Reach(h, mode));
    const bool settingsBefore = h.fake.SettingsEnabled();
    EXPECT_EQ(settingsBefore, mode == Mode::Idle || mode == Mode::Playing);
    // The fields are seeded with values a reset would not produce, which separates those ResetAll
    // must leave alone, the logged flags and the stamp, from the two points it must set to {1, 1}.
    Inside(h.engine).m_downLogged = {1, 0, 1, 0, 0};
    Inside(h.engine).m_dwLastTick = 12345;
    Inside(h.engine).m_ptLastMouse = {20, 20};
    Inside(h.engine).m_ptCursor = {30, 30};
    h.fake.SetCursor({5, 6});
    h.fake.Press(90); // ResetAll waits until it is up
    // The note marks in the log where the wait ended, so the order of the steps around it can be
    // checked.
    h.fake.At(25, [&] {
        h.fake.Release(90);
        h.fake.Note("keys up");
    });
    h.fake.ClearLog();

    h.engine.ResetAll();

    // All three timers are stopped in every mode, whether or not they were running, and before
    // anything else happens.
    std::vector<std::string> want{"stop 100", "stop 110", "stop 50"};
    if (mode == Mode::Playing) {
        // Playback's keys go up before the wait for every key up, since keys it still held down
        // would keep that wait from ending. The latest press is released first.
        want.push_back("key 71 up");
        want.push_back("key 70 up");
    }
    want.push_back("note keys up");
    // The idle timer starts last, once the wait is over, so no idle tick can see the keys of the
    // old state.
    want.push_back("start 50 500");
    EXPECT_EQ(h.fake.Log(), want);
    EXPECT_GE(h.fake.ElapsedMicros(), 25'000u);
    EXPECT_FALSE(Inside(h.engine).m_bPlaying);
    EXPECT_FALSE(Inside(h.engine).m_bRecording);
    EXPECT_EQ(Inside(h.engine).m_pCurMacro, nullptr);
    EXPECT_THAT(Inside(h.engine).m_macros, IsEmpty());
    EXPECT_THAT(Inside(h.engine).m_pressedKeys, IsEmpty());
    EXPECT_EQ(Inside(h.engine).m_posPlay, 0u);
    EXPECT_EQ(Inside(h.engine).m_ptLastMouse, (Point{1, 1}));
    EXPECT_EQ(Inside(h.engine).m_ptCursor, (Point{1, 1}));
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(0, 0, 0, 0, 0));
    EXPECT_THAT(Codes(Inside(h.engine).m_released), ElementsAre(0, 0, 0, 0, 0));
    // Left as they were: the hotkeys, the stamp, the logged flags and the
    // settings controls (disabled after a Clean in Defining or Recording).
    EXPECT_EQ(h.engine.SetupKey(), 150);
    EXPECT_EQ(h.engine.CleanKey(), 151);
    EXPECT_EQ(Inside(h.engine).m_dwLastTick, 12345u);
    EXPECT_THAT(Codes(Inside(h.engine).m_downLogged), ElementsAre(1, 0, 1, 0, 0));
    EXPECT_EQ(h.fake.SettingsEnabled(), settingsBefore);
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_IDLE));
    EXPECT_THAT(h.fake.SynthesisedDown(), IsEmpty());
}

std::string ModeName(const ::testing::TestParamInfo<Mode>& param) {
    return ModeText(param.param);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Store, ResetAllFrom,
                         ::testing::Values(Mode::Idle, Mode::Defining, Mode::Recording,
                                           Mode::Extending, Mode::Playing),
                         ModeName);
// clang-format on

class ShutdownFrom : public ::testing::TestWithParam<Mode> {};

// Shutdown shares the first steps of ResetAll, the timer stops and the releases, but has neither
// the wait nor the restart of the idle timer.
TEST_P(ShutdownFrom, EveryModeStopsEverythingAndFreesEveryMacro) {
    EngineHarness h;
    ASSERT_NO_FATAL_FAILURE(Reach(h, GetParam()));
    h.fake.Press(65); // the shutdown waits for nothing
    h.fake.ClearLog();
    h.engine.Shutdown();
    std::vector<std::string> want{"stop 100", "stop 110", "stop 50"};
    if (GetParam() == Mode::Playing) {
        want.push_back("key 71 up");
        want.push_back("key 70 up");
    }
    EXPECT_EQ(h.fake.Log(), want);
    EXPECT_THAT(h.fake.RunningTimers(), IsEmpty());
    EXPECT_EQ(h.MacroCount(), 0u);
    EXPECT_THAT(h.fake.SynthesisedDown(), IsEmpty());
    h.fake.Release(65);
}

INSTANTIATE_TEST_SUITE_P(Store, ShutdownFrom,
                         ::testing::Values(Mode::Idle, Mode::Defining, Mode::Recording,
                                           Mode::Extending, Mode::Playing),
                         ModeName);

// Adds a mouse button to what playback holds, which the Playing case above does not cover.
TEST(Store, ShutdownWhilePlayingReleasesEverythingAndStartsNothing) {
    EngineHarness h;
    h.AddMacro({66, 0, 0, 0, 0}, {Event(1, true, 10, 20, 10), Event(70, true, 0, 0, 100)});
    h.AddMacro({67, 0, 0, 0, 0}, {Event(72, true)});
    h.engine.Start();
    h.Combo({66}, TIMER_IDLE);
    h.fake.Advance(100);
    // This list is ordered by code, not by press: the release log below shows 70 going up first
    // because it was pressed last.
    ASSERT_THAT(h.fake.SynthesisedDown(), ElementsAre(1, 70));
    // Differs from the recorded 10,20, so the log shows that the button is released where the
    // cursor is now, not where the macro pressed it.
    h.fake.SetCursor({8, 9});
    h.fake.Press(65); // Shutdown does not wait for keys
    h.fake.ClearLog();

    h.engine.Shutdown();

    EXPECT_THAT(h.fake.Log(),
                ElementsAre("stop 100", "stop 110", "stop 50", "key 70 up", "mouse 0x4 8,9"));
    EXPECT_THAT(h.fake.RunningTimers(), IsEmpty());
    EXPECT_EQ(h.MacroCount(), 0u);
    EXPECT_THAT(h.fake.SynthesisedDown(), IsEmpty());
}

} // namespace
} // namespace loopdeck::testing
