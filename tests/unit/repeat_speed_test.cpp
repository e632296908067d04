// A macro's repeat count, speed and name: playback of a set number of
// cycles, faster or slower than recorded, Play once, and the settings that a
// list of macros changes.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Delivers each play tick exactly when the engine asked for it, as a timer
// of 1 ms resolution would, until `count` events have gone out or playback
// has ended; gives the time of each in ms since the fixture began.
std::vector<std::uint64_t> SendTimes(EngineHarness& h, std::size_t count) {
    std::vector<std::uint64_t> at;
    while (at.size() < count && h.engine.IsPlaying()) {
        h.fake.Stall(h.fake.TimerInterval(TIMER_PLAY));
        h.fake.ClearLog();
        h.fake.FireTimer(TIMER_PLAY);
        for (std::size_t i = 0; i < h.fake.LogOf({"key"}).size(); ++i)
            at.push_back(h.fake.ElapsedMicros() / 1000);
    }
    return at;
}

// Plays the macro from now, as its trigger would start it.
void StartPlaying(EngineHarness& h, std::vector<MACROEVENT> events, std::uint32_t speed,
                  std::uint32_t repeat = 0) {
    Inside(h.engine).m_pCurMacro = std::make_unique<CMacro>(KeySlots{112});
    Inside(h.engine).m_pCurMacro->m_events = std::move(events);
    Inside(h.engine).m_pCurMacro->m_speed = speed;
    Inside(h.engine).m_pCurMacro->m_repeat = repeat;
    Inside(h.engine).StartPlayback(repeat);
}

// A press held 40 ms and one held 5 ms, in a cycle of 200 ms.
const std::vector<MACROEVENT> kTwoPresses = {Event(65, true, 0, 0, 40), Event(65, false, 0, 0, 60),
                                             Event(66, true, 0, 0, 5), Event(66, false, 0, 0, 95)};

struct SpeedCase {
    const char* name;
    std::uint32_t speed;
    std::vector<std::uint64_t> at; // the first five events, the next cycle's first included
};

class PlaybackSpeed : public ::testing::TestWithParam<SpeedCase> {};

// Every delay scales; a release stays 10 ms after its press, or as far as it
// was recorded if that was closer, and is only held back: the events after
// it keep their places on the timeline.
TEST_P(PlaybackSpeed, ScalesEveryDelayAndKeepsEachReleaseAwayFromItsPress) {
    EngineHarness h;
    StartPlaying(h, kTwoPresses, GetParam().speed);
    EXPECT_THAT(SendTimes(h, 5), ElementsAreArray(GetParam().at));
}

INSTANTIATE_TEST_SUITE_P(
    Playback, PlaybackSpeed,
    ::testing::Values(SpeedCase{"Slowest", 10, {50, 450, 1050, 1100, 2050}},
                      SpeedCase{"Half", 50, {50, 130, 250, 260, 450}},
                      SpeedCase{"Recorded", 100, {50, 90, 150, 155, 250}},
                      // 2.5 ms recorded 5 ms apart: the release comes at 5 ms.
                      SpeedCase{"Double", 200, {50, 70, 100, 105, 150}},
                      SpeedCase{"Fourfold", 400, {50, 60, 75, 80, 100}},
                      // 4 ms become 10; the next press keeps its place at 10 ms.
                      SpeedCase{"Fastest", 1000, {50, 60, 60, 65, 70}}),
    CaseName{});

TEST(PlaybackSpeed, DelaysThatDoNotDivideEvenlyAddUpExactly) {
    // Presses only, so no release is held back: each is 7/3 ms after the last.
    EngineHarness h;
    StartPlaying(h, {Event(65, true, 0, 0, 7), Event(66, true, 0, 0, 7), Event(67, true, 0, 0, 7)},
                 300);
    const std::vector<std::uint64_t> at = SendTimes(h, 301);
    ASSERT_EQ(at.size(), 301u);
    for (std::size_t i : {1u, 2u, 3u, 100u, 299u, 300u})
        EXPECT_EQ(at[i], 50 + 7 * i / 3) << "event " << i;
}

TEST(PlaybackSpeed, TheSlowestSpeedWaitsInStepsTheTimerCanTake) {
    // 4294967295 ms at 10 percent: ten times longer than one timer interval.
    EngineHarness h;
    StartPlaying(h, {Event(65, true, 0, 0, 4294967295u)}, 10);
    h.fake.FireNext();
    ASSERT_EQ(h.fake.LogOf({"key"}).size(), 1u);
    EXPECT_LE(h.fake.TimerInterval(TIMER_PLAY), kPlayMaxWaitMs);
    EXPECT_GT(h.fake.TimerInterval(TIMER_PLAY), kPlayMaxWaitMs / 4);
}

// --- repeat counts and Play once ----------------------------------------------------

// A macro on F1 that holds A and presses B, so that an end must release A.
struct RepeatHarness : EngineHarness {
    CMacro* macro = nullptr;
    explicit RepeatHarness(std::uint32_t repeat) {
        macro = AddMacro({112}, {Event(65, true, 0, 0, 10), Event(66, true, 0, 0, 10),
                                 Event(66, false, 0, 0, 30)});
        macro->m_repeat = repeat;
        AddMacro({113}, {Event(67, true)});
        engine.Start();
    }
    // How many cycles went out, counted by the presses of A.
    int Cycles() const {
        const auto log = fake.Log();
        return static_cast<int>(std::count(log.begin(), log.end(), "key 65 down"));
    }
};

struct RepeatCase {
    const char* name;
    std::uint32_t repeat;
    int cycles; // a count plays that many in 2 s and ends; without one, at least that many
};

class RepeatCount : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatCount, PlaysThatManyWholeCyclesThenEndsAsAStopDoes) {
    RepeatHarness h(GetParam().repeat);
    h.Combo({112}, TIMER_IDLE);
    h.fake.ClearLog();
    h.fake.Advance(2000);
    if (GetParam().repeat == 0) {
        EXPECT_GE(h.Cycles(), GetParam().cycles);
        EXPECT_TRUE(h.engine.IsPlaying());
        return;
    }
    EXPECT_EQ(h.Cycles(), GetParam().cycles);
    // The last cycle's last event, then at once the end: A, pressed once a
    // cycle, released as often, the error beep, the macro back at the tail
    // of the store.
    const auto log = h.fake.LogOf({"key", "beep", "stop 110"});
    std::vector<std::string> end{"key 66 up", "stop 110"};
    end.insert(end.end(), GetParam().repeat, "key 65 up");
    end.push_back("beep error");
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(end.size()), log.end()),
              end);
    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_EQ(Inside(h.engine).m_macros.back().get(), h.macro);
    EXPECT_THAT(h.fake.SynthesisedDown(), IsEmpty());
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_IDLE));
    EXPECT_FALSE(h.fake.FineTiming());
    EXPECT_EQ(h.macro->m_repeat, GetParam().repeat);
}

INSTANTIATE_TEST_SUITE_P(Playback, RepeatCount,
                         ::testing::Values(RepeatCase{"UntilStopped", 0, 30},
                                           RepeatCase{"Once", 1, 1}, RepeatCase{"Three", 3, 3}),
                         CaseName{});

TEST(RepeatCount, AnEndWaitsForNoKeyOfTheUser) {
    RepeatHarness h(1);
    h.Combo({112}, TIMER_IDLE);
    h.HoldAcross("stop 110", 90, 500);
    h.fake.ClearLog();
    h.fake.Advance(300);
    EXPECT_THAT(h.fake.LogOf({"beep", "note"}), ElementsAre("beep error"));
    EXPECT_TRUE(h.engine.IsIdle());
}

TEST(RepeatCount, AMacroThatTypesAnotherTriggerDoesNotStartItWhenItEnds) {
    // F1 types Ctrl+F2 once; the keys that playback pressed still read as
    // pressed since the last look, which must not make Ctrl+F2 a combination.
    EngineHarness h;
    h.AddMacro({112}, {Event(17, true, 0, 0, 5), Event(113, true, 0, 0, 5),
                       Event(113, false, 0, 0, 5), Event(17, false, 0, 0, 5)})
        ->m_repeat = 1;
    CMacro* other = h.AddMacro({17, 113}, {Event(70, true)});
    h.engine.Start();
    h.Combo({112}, TIMER_IDLE);
    h.fake.Advance(200);
    ASSERT_TRUE(h.engine.IsIdle());
    h.fake.ClearLog();
    h.fake.Advance(3000);
    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_THAT(h.fake.LogOf({"key", "beep"}), IsEmpty());
    EXPECT_EQ(Inside(h.engine).m_macros.front().get(), other);
}

// Someone holds the trigger to stop the macro just as its last cycle ends
// by itself: the keys down at the end join no combination until they have
// come up, so nothing plays again; after that the trigger plays as before.
struct HeldAtEndCase {
    const char* name;
    // Pressed 20 ms before the end, released 1.2 s after it, past idle ticks
    // that would find them down.
    std::vector<KeyCode> held;
    std::vector<KeyCode> tapped; // pressed 600 ms after the end, released 100 ms later
    bool othersPlays;            // the macro on F2 plays from that
};

class HeldAtTheEnd : public ::testing::TestWithParam<HeldAtEndCase> {};

TEST_P(HeldAtTheEnd, KeysDownWhenTheLastCycleEndsJoinNoCombinationUntilUp) {
    const HeldAtEndCase& c = GetParam();
    RepeatHarness h(2); // on F1, 50 ms a cycle; the macro on F2 types C
    h.Combo({112}, TIMER_IDLE);
    // The start delay, a cycle, and the second cycle up to its last event.
    const std::uint64_t toEnd = 50 + 50 + 20;
    h.fake.At(toEnd - 20, [&] {
        for (KeyCode key : c.held)
            h.fake.Press(key);
    });
    h.fake.At(toEnd + 600, [&] {
        for (KeyCode key : c.tapped)
            h.fake.Press(key);
    });
    h.fake.At(toEnd + 700, [&] {
        for (KeyCode key : c.tapped)
            h.fake.Release(key);
    });
    h.fake.At(toEnd + 1200, [&] {
        for (KeyCode key : c.held)
            h.fake.Release(key);
    });
    h.fake.ClearLog();
    h.fake.Advance(toEnd + 3000);
    EXPECT_EQ(h.Cycles(), 2) << "the macro played again";
    if (c.othersPlays) {
        ASSERT_TRUE(h.engine.IsPlaying());
        EXPECT_THAT(Codes(h.engine.CurrentMacro()->m_keys), ElementsAre(113, 0, 0, 0, 0));
        h.engine.StopPlayback();
    } else {
        EXPECT_EQ(std::count(h.fake.Log().begin(), h.fake.Log().end(), "key 67 down"), 0);
    }
    EXPECT_TRUE(h.engine.IsIdle());

    // Once up, the keys are keys again: F1 plays its two cycles.
    h.fake.ClearLog();
    h.Combo({112}, TIMER_IDLE);
    h.fake.Advance(1000);
    EXPECT_EQ(h.Cycles(), 2);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    RepeatCount, HeldAtTheEnd,
    ::testing::Values(
        HeldAtEndCase{"TheTrigger", {112}, {}, false},
        // A key held across the end is no part of the next combination:
        // F2 alone plays its macro, not Ctrl+F2.
        HeldAtEndCase{"AModifierHeldWhileAnotherTriggerIsTapped", {17}, {113}, true}),
    CaseName{});
// clang-format on

TEST(RepeatCount, HoldingTheTriggerStopsItEarlyAndTheNextPlayCountsAfresh) {
    RepeatHarness h(5);
    h.Combo({112}, TIMER_IDLE);
    h.fake.Advance(160); // 50 ms to the start, 50 ms a cycle: into the third
    ASSERT_TRUE(h.engine.IsPlaying());
    h.fake.ClearLog();
    h.HoldAcross("stop 110", 90, 20);
    h.Press({112});
    h.fake.At(10, [&] { h.fake.Release(112); });
    h.fake.FireTimer(TIMER_IDLE);
    EXPECT_THAT(h.fake.LogOf({"stop 110", "note", "beep"}),
                ElementsAre("stop 110", "note keys up", "beep error"));
    EXPECT_TRUE(h.engine.IsIdle());

    h.fake.Advance(1000);
    h.fake.ClearLog();
    h.Combo({112}, TIMER_IDLE);
    h.fake.Advance(2000);
    EXPECT_EQ(h.Cycles(), 5);
    EXPECT_TRUE(h.engine.IsIdle());
}

TEST(PlayOnce, PlaysOneCycleWhateverTheRepeatCount) {
    for (std::uint32_t repeat : {0u, 3u}) {
        RepeatHarness h(repeat);
        h.fake.Advance(600); // an idle tick or so, with nothing to do
        h.fake.ClearLog();
        ASSERT_TRUE(h.engine.PlayOnce(0));
        EXPECT_EQ(h.fake.Log().front(), "beep ok");
        h.fake.Advance(2000);
        EXPECT_EQ(h.Cycles(), 1) << "repeat " << repeat;
        EXPECT_TRUE(h.engine.IsIdle());
        // Back at the tail of the store, as after its trigger; its count stays.
        EXPECT_EQ(Inside(h.engine).m_macros.back().get(), h.macro);
        EXPECT_EQ(h.macro->m_repeat, repeat);
    }
}

TEST(PlayOnce, StartsNothingOutsideIdleOrWithoutEvents) {
    RepeatHarness h(0);
    CMacro* empty = h.AddMacro({114});
    EXPECT_FALSE(h.engine.PlayOnce(3));
    h.fake.ClearLog();
    EXPECT_FALSE(h.engine.PlayOnce(2));
    EXPECT_THAT(h.fake.Log(), ElementsAre("beep error"));
    EXPECT_EQ(Inside(h.engine).m_macros[2].get(), empty);

    h.Combo({112}, TIMER_IDLE); // playing
    h.fake.ClearLog();
    EXPECT_FALSE(h.engine.PlayOnce(0));
    EXPECT_THAT(h.fake.Log(), IsEmpty());

    RepeatHarness d(0);
    d.Combo({d.engine.SetupKey()}, TIMER_IDLE); // defining
    EXPECT_FALSE(d.engine.PlayOnce(0));
    EXPECT_TRUE(d.engine.IsDefining());
}

// --- the settings a list changes --------------------------------------------------

TEST(MacroSettings, TakeOnlyValuesAWorksheetCanHold) {
    EngineHarness h;
    CMacro* macro = h.AddMacro({17});
    struct Change {
        bool (CMacroEngine::*set)(std::size_t, std::uint32_t);
        std::uint32_t value;
        bool taken;
    };
    for (const Change& c :
         {Change{&CMacroEngine::SetMacroRepeat, 0, true}, Change{&CMacroEngine::SetMacroRepeat, 1000000, true},
          Change{&CMacroEngine::SetMacroRepeat, 1000001, false},
          Change{&CMacroEngine::SetMacroSpeed, 9, false}, Change{&CMacroEngine::SetMacroSpeed, 10, true},
          Change{&CMacroEngine::SetMacroSpeed, 1000, true},
          Change{&CMacroEngine::SetMacroSpeed, 1001, false}, Change{&CMacroEngine::SetMacroSpeed, 0, false}})
        EXPECT_EQ((h.engine.*c.set)(0, c.value), c.taken) << c.value;
    EXPECT_EQ(macro->m_repeat, 1000000u);
    EXPECT_EQ(macro->m_speed, 1000u);

    const std::string longest = std::string(63, 'n') + "\xE2\x82\xAC";
    for (const auto& [name, taken] : std::vector<std::pair<std::string, bool>>{
             {"Fill the form", true}, {longest, true}, {longest + "n", false}, {"a;b", false},
             {" a", false}, {"a ", false}, {"a\r\nb", false}, {"caf\xC3", false}, {"", true}})
        EXPECT_EQ(h.engine.SetMacroName(0, name), taken) << name;
    EXPECT_EQ(macro->m_name, "");
    EXPECT_TRUE(h.engine.SetMacroName(0, longest));
    EXPECT_EQ(macro->m_name, longest);

    EXPECT_FALSE(h.engine.SetMacroName(1, "a"));
    EXPECT_FALSE(h.engine.SetMacroRepeat(1, 1));
    EXPECT_FALSE(h.engine.SetMacroSpeed(1, 100));
}

} // namespace
} // namespace loopdeck::testing

namespace loopdeck::testing {
namespace {

// --- play while held -----------------------------------------------------------------

// A macro on Shift+F5 that types A every 40 ms, played while its trigger is
// held; F6 plays another macro the usual way.
struct HeldHarness : EngineHarness {
    CMacro* macro = nullptr;
    explicit HeldHarness(std::uint32_t repeat = 0) {
        macro = AddMacro({16, 116}, {Event(65, true, 0, 0, 20), Event(65, false, 0, 0, 20)});
        macro->m_repeat = repeat;
        EXPECT_TRUE(engine.SetMacroPlayWhileHeld(0, true));
        fake.DeliverInputTicks(true); // the first key brings a tick, as on X11
        engine.Start();
    }
    int Cycles() const {
        const auto log = fake.Log();
        return static_cast<int>(std::count(log.begin(), log.end(), "key 65 down"));
    }
};

// It starts once every key of its trigger is down, before any comes up,
// plays while they stay down, and stops within the busy pace when one
// comes up, with the usual releases; nothing restarts while the other key
// is still down.
TEST(PlayWhileHeld, PlaysFromAllTriggerKeysDownUntilOneComesUp) {
    HeldHarness h;
    h.fake.ClearLog();
    h.Press({16});
    h.fake.Advance(30);
    h.Press({116});
    h.fake.Advance(100); // the busy pace sees both down within 50 ms
    ASSERT_TRUE(h.engine.IsPlaying());
    EXPECT_THAT(h.fake.LogOf({"beep"}), ElementsAre("beep ok"));
    h.fake.Advance(1000);
    EXPECT_GE(h.Cycles(), 20);

    h.fake.ClearLog();
    h.fake.Release(116);
    h.fake.Advance(50);
    EXPECT_TRUE(h.engine.IsIdle()) << "stopped within 50 ms of F5 coming up";
    EXPECT_THAT(h.fake.LogOf({"beep"}), ElementsAre("beep error"));
    EXPECT_THAT(h.fake.SynthesisedDown(), IsEmpty());
    EXPECT_LE(h.Cycles(), 2);

    h.fake.ClearLog();
    h.fake.Advance(300); // Shift still down: nothing starts again
    h.Press({116});
    h.fake.Advance(300);
    EXPECT_TRUE(h.engine.IsIdle()) << "Shift, held across the stop, joined the new press";
    h.fake.Release(116);
    h.fake.Release(16);
    h.fake.Advance(1000);
    EXPECT_EQ(h.Cycles(), 0);
    // Once up, the trigger held again plays again; its release starts nothing.
    h.Press({16, 116});
    h.fake.Advance(100);
    EXPECT_TRUE(h.engine.IsPlaying());
    h.fake.Release(16);
    h.fake.Release(116);
    h.fake.Advance(1000);
    EXPECT_TRUE(h.engine.IsIdle());
}

TEST(PlayWhileHeld, ARepeatCountBoundsTheCyclesAndAHeldTriggerDoesNotRestartIt) {
    HeldHarness h(3);
    h.fake.ClearLog();
    h.Press({16, 116});
    h.fake.Advance(2000);
    EXPECT_EQ(h.Cycles(), 3);
    EXPECT_TRUE(h.engine.IsIdle());
    h.fake.Release(16);
    h.fake.Release(116);
    h.fake.Advance(1000);
    EXPECT_EQ(h.Cycles(), 3);
}

// Meanwhile its stop test still stops it at the clean key; other keys are
// neither watched nor a stop.
TEST(PlayWhileHeld, TheCleanKeyStopsItAndOtherKeysDoNot) {
    HeldHarness h;
    h.Press({16, 116});
    h.fake.Advance(100);
    ASSERT_TRUE(h.engine.IsPlaying());
    h.fake.Tap(66);
    h.Press({17});
    h.fake.Advance(200);
    EXPECT_TRUE(h.engine.IsPlaying());
    h.fake.Release(17);
    h.Press({kDefaultCleanKey});
    h.fake.At(100, [&h] {
        h.fake.Release(kDefaultCleanKey);
        h.fake.Release(16);
        h.fake.Release(116);
    });
    h.fake.Advance(200);
    EXPECT_TRUE(h.engine.IsIdle());
}

TEST(PlayWhileHeld, IsRefusedToAMacroThatSendsAKeyOfItsOwnTrigger) {
    EngineHarness h;
    h.AddMacro({16, 116}, {Event(16, true), Event(65, true), Event(65, false), Event(16, false)});
    h.AddMacro({kLeftButton, 116}, {Event(kLeftButton, true, 5, 5), Event(kLeftButton, false, 5, 5)});
    h.AddMacro({117}, {Event(65, true)});
    const unsigned revision = h.engine.Revision();
    EXPECT_FALSE(h.engine.SetMacroPlayWhileHeld(0, true));
    EXPECT_FALSE(h.engine.SetMacroPlayWhileHeld(1, true)) << "a button of its trigger";
    EXPECT_TRUE(h.engine.SetMacroPlayWhileHeld(2, true));
    EXPECT_FALSE(h.engine.SetMacroPlayWhileHeld(3, true)) << "no such macro";
    EXPECT_EQ(h.engine.Revision(), revision + 1);
    EXPECT_FALSE(Inside(h.engine).m_macros[0]->m_playWhileHeld);
    EXPECT_TRUE(h.engine.SetMacroPlayWhileHeld(0, false)) << "turning it off is always taken";
    // A worksheet's play=held on such a macro is dropped at Load.
    worksheet::Worksheet sheet;
    sheet.macros.emplace_back(worksheet::TriggerKeys{16, 116}, std::vector<MACROEVENT>{Event(16, true)});
    sheet.macros.back().playWhileHeld = true;
    h.engine.ImportWorksheet(std::move(sheet));
    EXPECT_FALSE(Inside(h.engine).m_macros[0]->m_playWhileHeld);
}

} // namespace
} // namespace loopdeck::testing
