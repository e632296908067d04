// Timer dispatch and the mode transitions, each with its order of steps,
// timers, beeps and settings changes as the fake platform logs them. A wait
// for every key up shows in the log as the note "keys up" (EngineHarness::
// HoldAcross). The Clean reset and the shutdown are in macro_store_test.cpp.
#include <functional>
#include <new>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(OnTimer, IdsOtherThanTheEnginesDoNothing) {
    EngineHarness h;
    h.fake.Press(65);
    for (unsigned id : {0u, 1u, 49u, 51u, 99u, 101u, 109u, 111u, 1000u})
        h.engine.OnTimer(id);
    EXPECT_THAT(h.fake.Log(), IsEmpty());
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(0, 0, 0, 0, 0));
    EXPECT_EQ(h.fake.KeyQueries(), 0u);
}

TEST(OnTimer, APlayTickWhileNotPlayingChangesNothingAndLeavesTheTimer) {
    EngineHarness h;
    h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true)});
    h.fake.StartTimer(TIMER_PLAY, 50); // a tick still queued
    h.fake.ClearLog();
    h.fake.FireTimer(TIMER_PLAY);
    EXPECT_THAT(h.fake.Log(), IsEmpty());
    EXPECT_TRUE(h.fake.TimerRunning(TIMER_PLAY));
    EXPECT_EQ(Inside(h.engine).m_macros.size(), 1u);
    EXPECT_THAT(Inside(h.engine).m_pressedKeys, IsEmpty());
}

TEST(OnTimer, EachEngineTimerRunsItsTick) {
    EngineHarness h;
    h.fake.Press(65);
    h.engine.OnTimer(TIMER_IDLE); // sweep
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(65, 0, 0, 0, 0));

    EngineHarness r;
    r.fake.Press(65);
    Inside(r.engine).m_bRecording = true; // Defining
    r.engine.OnTimer(TIMER_RECORD);
    EXPECT_THAT(Codes(Inside(r.engine).m_held), ElementsAre(65, 0, 0, 0, 0));

    EngineHarness p;
    p.AddMacro({66, 0, 0, 0, 0}, {Event(70, true, 0, 0, 40)});
    p.engine.Start();
    p.Combo({66}, TIMER_IDLE);
    p.fake.Stall(kPlayStartDelayMs); // the first event falls due
    p.fake.ClearLog();
    p.engine.OnTimer(TIMER_PLAY);
    EXPECT_THAT(p.fake.Log(), ElementsAre("stop 110", "key 70 down", "start 110 40"));
}

// The setup key released alone in Idle always begins Defining, also when a
// loaded file or a pick made it a macro's trigger: the macro is not even
// looked up, and stays where it was in the store.
struct SetupAloneCase {
    const char* name;
    std::vector<KeySlots> triggers; // the store's macros, in order
    std::vector<bool> withEvents;
};

class SetupAlone : public ::testing::TestWithParam<SetupAloneCase> {};

TEST_P(SetupAlone, BeginsDefiningAndLeavesTheStoreAsItWas) {
    const SetupAloneCase& c = GetParam();
    EngineHarness h;
    std::vector<CMacro*> stored;
    for (std::size_t i = 0; i < c.triggers.size(); ++i) {
        std::vector<MACROEVENT> events;
        if (c.withEvents[i])
            events = {Event(70, true), Event(70, false)};
        stored.push_back(h.AddMacro(c.triggers[i], events));
    }
    h.engine.Start();
    h.fake.ClearLog();
    h.fake.WhenLogged("settings off", [&] { EXPECT_FALSE(h.engine.IsDefining()); });
    h.fake.WhenLogged("beep ok", [&] { EXPECT_TRUE(h.engine.IsDefining()); });

    h.Combo({144}, TIMER_IDLE);

    EXPECT_THAT(h.fake.Log(), ElementsAre("stop 50", "settings off", "beep ok", "start 100 10"));
    EXPECT_TRUE(h.engine.IsDefining());
    EXPECT_EQ(Inside(h.engine).m_pCurMacro, nullptr);
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_RECORD));
    EXPECT_FALSE(h.fake.SettingsEnabled());
    EXPECT_THAT(Codes(Inside(h.engine).m_released), ElementsAre(0, 0, 0, 0, 0));
    ASSERT_EQ(Inside(h.engine).m_macros.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(Inside(h.engine).m_macros[i].get(), stored[i]) << "macro " << i;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transitions, SetupAlone,
    ::testing::Values(
        SetupAloneCase{"AnEmptyStore", {}, {}},
        SetupAloneCase{"TheTriggerOfAMacroWithEvents",
                       {{144, 0, 0, 0, 0}, {66, 0, 0, 0, 0}}, {true, true}},
        SetupAloneCase{"TheTriggerOfAnEmptyMacro", {{144, 0, 0, 0, 0}}, {false}}),
    CaseName());
// clang-format on

TEST(Transitions, SetupKeyWithOtherKeysIsAnOrdinaryCombination) {
    EngineHarness h;
    h.engine.Start();
    h.fake.ClearLog();
    h.Combo({144, 65}, TIMER_IDLE);
    EXPECT_THAT(h.fake.Log(), IsEmpty());
    EXPECT_TRUE(h.engine.IsIdle());

    CMacro* macro = h.AddMacro({65, 144, 0, 0, 0}, {Event(70, true)});
    h.Combo({144, 65}, TIMER_IDLE);
    EXPECT_THAT(h.fake.Log(), ElementsAre("beep ok", "start 110 50"));
    EXPECT_EQ(Inside(h.engine).m_pCurMacro.get(), macro);
}

TEST(Transitions, ACombinationCompletesOnlyWhenItsLastKeyIsUp) {
    EngineHarness h;
    h.engine.Start();
    h.fake.ClearLog();
    h.fake.Press(144);
    h.fake.FireTimer(TIMER_IDLE);
    h.fake.Press(65); // seen down with the setup key: one combination
    h.fake.FireTimer(TIMER_IDLE);
    h.fake.Release(144);
    h.fake.FireTimer(TIMER_IDLE);
    EXPECT_THAT(Codes(Inside(h.engine).m_released), ElementsAre(144, 0, 0, 0, 0)); // waits for 65
    h.fake.Release(65);
    h.fake.FireTimer(TIMER_IDLE);
    EXPECT_THAT(h.fake.Log(), IsEmpty()); // {144, 65}: no macro, not the setup key alone
    EXPECT_THAT(Codes(Inside(h.engine).m_released), ElementsAre(0, 0, 0, 0, 0));
}

TEST(Transitions, SetupKeyAloneInDefiningCancels) {
    EngineHarness h;
    h.EnterDefining();
    h.fake.ClearLog();
    h.fake.WhenLogged("stop 100", [&] { EXPECT_FALSE(Inside(h.engine).m_bRecording); });
    h.HoldAcross("stop 100");

    h.Combo({144}, TIMER_RECORD);

    EXPECT_THAT(h.fake.Log(), ElementsAre("stop 100", "note keys up", "settings on", "beep error",
                                          "start 50 500"));
    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_EQ(h.MacroCount(), 0u);
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_IDLE));
    EXPECT_TRUE(h.fake.SettingsEnabled());

    // Macros can be triggered again at the next idle tick.
    h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true)});
    h.fake.Advance(1000); // the keys that playback pressed are seen come up
    h.Combo({66}, TIMER_IDLE);
    EXPECT_TRUE(h.engine.IsPlaying());
}

TEST(Transitions, ANewCombinationBeginsANewMacro) {
    EngineHarness h;
    h.EnterDefining();
    Inside(h.engine).m_downLogged = {1, 1, 0, 0, 1};
    Inside(h.engine).m_dwLastTick = 777;
    h.fake.ClearLog();
    h.fake.WhenLogged("beep ok", [&] {
        ASSERT_NE(Inside(h.engine).m_pCurMacro, nullptr);
        EXPECT_THAT(Codes(Inside(h.engine).m_downLogged), ElementsAre(0, 0, 0, 0, 0));
    });
    h.HoldAcross("beep ok");

    h.Combo({112, 17}, TIMER_RECORD);

    EXPECT_THAT(h.fake.Log(), ElementsAre("beep ok", "note keys up"));
    EXPECT_TRUE(h.engine.IsRecording());
    EXPECT_THAT(Codes(Inside(h.engine).m_pCurMacro->m_keys), ElementsAre(17, 112, 0, 0, 0));
    EXPECT_THAT(Inside(h.engine).m_pCurMacro->m_events, IsEmpty());
    EXPECT_THAT(Inside(h.engine).m_macros, IsEmpty());
    EXPECT_EQ(Inside(h.engine).m_dwLastTick, 777u); // the first event sets it
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_RECORD));
    EXPECT_FALSE(h.fake.SettingsEnabled());
}

TEST(Transitions, AnExistingTriggerInDefiningTakesThatMacroForExtension) {
    EngineHarness h;
    CMacro* other = h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true)});
    CMacro* macro = h.AddMacro({17, 112, 0, 0, 0}, {Event(71, true), Event(71, false)});
    h.EnterDefining();
    Inside(h.engine).m_downLogged = {1, 1, 1, 1, 1};
    h.fake.ClearLog();
    std::uint32_t beepTick = 0;
    h.fake.WhenLogged("beep error", [&] {
        beepTick = h.fake.Now();
        EXPECT_EQ(Inside(h.engine).m_pCurMacro.get(), macro);
        EXPECT_THAT(Codes(Inside(h.engine).m_downLogged), ElementsAre(0, 0, 0, 0, 0));
    });
    h.HoldAcross("beep error", 90, 20);

    h.Combo({112, 17}, TIMER_RECORD);

    EXPECT_THAT(h.fake.Log(), ElementsAre("beep error", "note keys up"));
    EXPECT_TRUE(h.engine.IsRecording());
    EXPECT_EQ(Inside(h.engine).m_pCurMacro.get(), macro);
    EXPECT_EQ(Inside(h.engine).m_pCurMacro->m_events.size(), 2u);
    ASSERT_EQ(Inside(h.engine).m_macros.size(), 1u);
    EXPECT_EQ(Inside(h.engine).m_macros[0].get(), other);
    // Stamped once every key of the trigger was up, not when it completed.
    EXPECT_GE(Inside(h.engine).m_dwLastTick - beepTick, 20u);
}

TEST(Transitions, SetupKeyInRecordingStoresTheMacroAtTheTail) {
    EngineHarness h;
    h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true)});
    h.EnterRecording({65});
    h.Combo({67}, TIMER_RECORD);
    CMacro* macro = Inside(h.engine).m_pCurMacro.get();
    h.fake.Advance(100);
    h.fake.ClearLog();
    h.fake.WhenLogged("beep ok", [&] {
        EXPECT_FALSE(Inside(h.engine).m_bRecording);
        EXPECT_EQ(macro->m_events.back().dwDelay, 0u); // stamped after the beep
    });
    h.fake.WhenLogged("stop 100", [&] { EXPECT_EQ(Inside(h.engine).m_pCurMacro.get(), macro); });
    h.fake.WhenLogged("note keys up", [&] {
        EXPECT_EQ(Inside(h.engine).m_pCurMacro, nullptr);
        EXPECT_EQ(Inside(h.engine).m_macros.back().get(), macro);
    });
    h.HoldAcross("stop 100");

    h.Combo({144}, TIMER_RECORD);

    EXPECT_THAT(h.fake.Log(),
                ElementsAre("beep ok", "stop 100", "note keys up", "settings on", "start 50 500"));
    EXPECT_TRUE(h.engine.IsIdle());
    ASSERT_EQ(Inside(h.engine).m_macros.size(), 2u);
    EXPECT_EQ(Inside(h.engine).m_macros[1].get(), macro);
    EXPECT_GE(macro->m_events.back().dwDelay, 100u);
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_IDLE));
    EXPECT_TRUE(h.fake.SettingsEnabled());
}

TEST(Transitions, CleanKeyInRecordingDiscardsTheMacro) {
    EngineHarness h;
    h.EnterRecording({65});
    h.Combo({67}, TIMER_RECORD);
    h.fake.ClearLog();
    h.fake.WhenLogged("beep question", [&] {
        EXPECT_FALSE(Inside(h.engine).m_bRecording);
        EXPECT_NE(Inside(h.engine).m_pCurMacro, nullptr); // freed after the beep
    });
    h.fake.WhenLogged("stop 100", [&] { EXPECT_EQ(h.MacroCount(), 0u); });
    h.HoldAcross("stop 100");

    h.Combo({145}, TIMER_RECORD);

    EXPECT_THAT(h.fake.Log(), ElementsAre("beep question", "stop 100", "note keys up",
                                          "settings on", "start 50 500"));
    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_EQ(h.MacroCount(), 0u);
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_IDLE));
}

TEST(Transitions, ATriggerInIdleStartsPlayback) {
    EngineHarness h;
    CMacro* other = h.AddMacro({67, 0, 0, 0, 0}, {Event(72, true)});
    CMacro* macro = h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true, 0, 0, 20), Event(70, false)});
    h.engine.Start();
    h.fake.ClearLog();
    h.fake.WhenLogged("beep ok", [&] {
        EXPECT_TRUE(Inside(h.engine).m_bPlaying);
        EXPECT_EQ(Inside(h.engine).m_pCurMacro.get(), macro);
    });

    h.Combo({66}, TIMER_IDLE);

    EXPECT_THAT(h.fake.Log(), ElementsAre("beep ok", "start 110 50"));
    EXPECT_TRUE(h.engine.IsPlaying());
    EXPECT_EQ(Inside(h.engine).m_posPlay, 0u);
    ASSERT_EQ(Inside(h.engine).m_macros.size(), 1u);
    EXPECT_EQ(Inside(h.engine).m_macros[0].get(), other);
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_IDLE, TIMER_PLAY));
    EXPECT_TRUE(h.fake.SettingsEnabled());

    h.fake.Advance(49);
    EXPECT_THAT(h.fake.LogOf({"key"}), IsEmpty());
    h.fake.Advance(1); // 50 ms after the tick that saw the trigger complete
    EXPECT_THAT(h.fake.LogOf({"key"}), ElementsAre("key 70 down"));
}

TEST(Transitions, AMacroWithoutEventsBeepsAndGoesBackAtTheTail) {
    EngineHarness h;
    CMacro* empty = h.AddMacro({66, 0, 0, 0, 0});
    CMacro* other = h.AddMacro({67, 0, 0, 0, 0}, {Event(72, true)});
    h.engine.Start();
    h.fake.ClearLog();

    h.Combo({66}, TIMER_IDLE);

    EXPECT_THAT(h.fake.Log(), ElementsAre("beep error"));
    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_EQ(Inside(h.engine).m_pCurMacro, nullptr);
    ASSERT_EQ(Inside(h.engine).m_macros.size(), 2u);
    EXPECT_EQ(Inside(h.engine).m_macros[0].get(), other);
    EXPECT_EQ(Inside(h.engine).m_macros[1].get(), empty);
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_IDLE));

    // Still in the store: the next completion finds it again.
    h.Combo({66}, TIMER_IDLE);
    EXPECT_THAT(h.fake.Log(), ElementsAre("beep error", "beep error"));
    EXPECT_EQ(Inside(h.engine).m_macros.size(), 2u);
}

TEST(Transitions, HoldingTheTriggerStopsPlayback) {
    EngineHarness h;
    CMacro* macro = h.AddMacro({17, 65, 0, 0, 0},
                               {Event(70, true, 0, 0, 30), Event(kLeftButton, true, 5, 6, 500)});
    h.AddMacro({67, 0, 0, 0, 0}, {Event(72, true)});
    h.engine.Start();
    h.Combo({17, 65}, TIMER_IDLE);
    h.fake.Advance(100); // 70 down at 50 ms, the left button at 80 ms
    ASSERT_THAT(Codes(Inside(h.engine).m_pressedKeys), ElementsAre(70, 1));
    h.fake.ClearLog();
    h.fake.WhenLogged("stop 110", [&] { EXPECT_FALSE(Inside(h.engine).m_bPlaying); });
    h.fake.WhenLogged("beep error", [&] { EXPECT_EQ(Inside(h.engine).m_pCurMacro.get(), macro); });
    h.fake.Press(17);
    h.fake.Press(65);
    h.fake.At(20, [&] {
        h.fake.Release(17);
        h.fake.Release(65);
        h.fake.Note("keys up");
    });

    h.fake.FireTimer(TIMER_IDLE);

    EXPECT_THAT(h.fake.Log(), ElementsAre("stop 110", "mouse 0x4 5,6", "key 70 up", "note keys up",
                                          "beep error"));
    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_EQ(Inside(h.engine).m_pCurMacro, nullptr);
    EXPECT_EQ(Inside(h.engine).m_macros.back().get(), macro);
    EXPECT_THAT(Inside(h.engine).m_pressedKeys, IsEmpty());
    EXPECT_THAT(h.fake.SynthesisedDown(), IsEmpty());
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_IDLE));
    EXPECT_THAT(Codes(Inside(h.engine).m_released), ElementsAre(0, 0, 0, 0, 0));

    h.fake.ClearLog();
    h.fake.FireTimer(TIMER_PLAY); // queued before the stop: nothing more is sent
    EXPECT_THAT(h.fake.Log(), IsEmpty());
}

// Copies of a held code take slots that the trigger keys need; the stop test
// drops them, so that holding some other key cannot keep a playback from
// being stopped.
TEST(Transitions, CopiesOfAHeldKeyDoNotHideTheTrigger) {
    EngineHarness h;
    h.AddMacro({17, 0, 0, 0, 0}, {Event(70, true, 0, 0, 30), Event(70, false, 0, 0, 30)});
    h.engine.Start();
    h.Combo({17}, TIMER_IDLE);
    ASSERT_TRUE(h.engine.IsPlaying());
    h.fake.Press(65);
    Inside(h.engine).m_held = {65, 65, 65, 65, 65};

    h.fake.Press(17);
    h.fake.At(20, [&] { // during the stop's wait for every key up
        h.fake.Release(17);
        h.fake.Release(65);
    });
    h.fake.FireTimer(TIMER_IDLE); // every slot taken: 17 is not seen yet
    h.fake.FireTimer(TIMER_IDLE);

    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_THAT(h.fake.SynthesisedDown(), IsEmpty());
}

TEST(Transitions, WhilePlayingOnlyTheTriggerKeysAreWatched) {
    EngineHarness h;
    h.AddMacro({17, 65, 0, 0, 0}, {Event(70, true, 0, 0, 1000), Event(70, false, 0, 0, 1000)});
    h.AddMacro({66, 0, 0, 0, 0}, {Event(72, true)});
    h.engine.Start();
    h.Combo({17, 65}, TIMER_IDLE);
    h.fake.ClearLog();

    h.Combo({144}, TIMER_IDLE); // the setup key
    h.Combo({145}, TIMER_IDLE); // the clean key
    h.Combo({66}, TIMER_IDLE);  // another macro's trigger
    h.Combo({17}, TIMER_IDLE);  // part of the trigger
    h.fake.Press(17);
    h.fake.FireTimer(TIMER_IDLE);
    h.fake.Release(17);
    h.fake.Press(65); // never both down at one tick
    h.fake.FireTimer(TIMER_IDLE);
    h.fake.Release(65);
    h.fake.FireTimer(TIMER_IDLE);
    h.fake.FireTimer(TIMER_IDLE);

    EXPECT_THAT(h.fake.Log(), IsEmpty());
    EXPECT_TRUE(h.engine.IsPlaying());
    EXPECT_THAT(Codes(Inside(h.engine).m_released), ElementsAre(0, 0, 0, 0, 0));
    EXPECT_EQ(h.fake.KeyQueries(), 2u); // one query per trigger key and tick
}

// The setup key alone as a macro's trigger (a loaded file or a pick can make
// it one): in Idle the definition wins (above); in Defining the lookup comes
// first, so the same release extends the macro.
TEST(Transitions, SetupKeyAsATriggerInDefiningExtendsThatMacro) {
    EngineHarness h;
    CMacro* macro = h.AddMacro({144, 0, 0, 0, 0}, {Event(70, true), Event(70, false)});
    h.AddMacro({66, 0, 0, 0, 0}, {Event(72, true)});
    h.EnterDefining();

    h.fake.ClearLog();
    h.Combo({144}, TIMER_RECORD);
    EXPECT_THAT(h.fake.Log(), ElementsAre("beep error"));
    EXPECT_TRUE(h.engine.IsRecording());
    EXPECT_EQ(Inside(h.engine).m_pCurMacro.get(), macro);

    h.Combo({67}, TIMER_RECORD);
    h.Combo({144}, TIMER_RECORD); // the setup key ends the extension
    EXPECT_TRUE(h.engine.IsIdle());
    ASSERT_EQ(Inside(h.engine).m_macros.size(), 2u);
    EXPECT_EQ(Inside(h.engine).m_macros[1].get(), macro);
    ASSERT_EQ(macro->m_events.size(), 4u);
    EXPECT_EQ(macro->m_events[2].bVk, 67);
    EXPECT_EQ(macro->m_events[3].bVk, 67);
}

// --- the hotkey pick ----------------------------------------------------------

TEST(KeyPick, TheAnswerIsTheFirstKeyToComeUpAfterAllWereUp) {
    EngineHarness h;
    h.engine.Start();
    h.fake.Press(13); // the Enter that pressed the "..." button
    h.fake.At(3, [&] {
        h.fake.Release(13);
        h.fake.Note("13 up");
    });
    h.fake.At(5, [&] { h.fake.Press(17); });
    h.fake.At(10, [&] { h.fake.Press(65); });
    h.fake.At(15, [&] { h.fake.Release(65); });
    h.fake.At(40, [&] {
        h.fake.Release(17);
        h.fake.Note("17 up");
    });
    h.fake.ClearLog();

    h.engine.BeginKeyPick();
    const KeyCode answer =
        h.engine.CaptureKey([&](bool on) { h.fake.Note(on ? "prompt on" : "prompt off"); });
    h.engine.EndKeyPick();

    EXPECT_EQ(answer, 65);
    EXPECT_THAT(h.fake.Log(), ElementsAre("stop 50", "note 13 up", "note prompt on", "note 17 up",
                                          "note prompt off", "start 50 500"));
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(0, 0, 0, 0, 0));
    EXPECT_THAT(Codes(Inside(h.engine).m_released), ElementsAre(0, 0, 0, 0, 0));
    EXPECT_FALSE(h.fake.HangDetected());
}

// Keys that come up between two polls of the capture come up together; the
// one in the lowest slot, the one pressed first, is the answer.
TEST(KeyPick, OfKeysComingUpTogetherTheFirstPressedAnswers) {
    struct Case {
        KeyCode first, second;
    };
    for (const Case& c : {Case{17, 65}, Case{65, 17}}) {
        EngineHarness h;
        h.fake.At(5, [&] { h.fake.Press(c.first); });
        h.fake.At(15, [&] { h.fake.Press(c.second); });
        h.fake.At(25, [&] {
            h.fake.Release(c.first);
            h.fake.Release(c.second);
        });
        EXPECT_EQ(h.engine.CaptureKey(), c.first) << int{c.first} << " pressed first";
    }
}

TEST(KeyPick, AMouseClickAnswersLikeAKey) {
    EngineHarness h;
    h.fake.At(5, [&] { h.fake.Tap(kLeftButton); });
    EXPECT_EQ(h.engine.CaptureKey(), kLeftButton);
}

TEST(KeyPick, DuringPlayingItDoesNotWaitOnKeysThePlaybackHolds) {
    EngineHarness h;
    h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true, 0, 0, 1000), Event(70, false, 0, 0, 1000)});
    h.engine.Start();
    h.Combo({66}, TIMER_IDLE);
    h.fake.Advance(60);
    ASSERT_THAT(h.fake.SynthesisedDown(), ElementsAre(70));
    h.fake.ClearLog();
    h.fake.At(5, [&] { h.fake.Tap(113); });

    h.engine.BeginKeyPick();
    EXPECT_EQ(h.engine.CaptureKey(), 113);
    h.engine.EndKeyPick();

    EXPECT_FALSE(h.fake.HangDetected());
    EXPECT_THAT(h.fake.Log(), ElementsAre("stop 50", "key 70 up", "start 50 500"));
    EXPECT_THAT(Inside(h.engine).m_pressedKeys, IsEmpty());
    EXPECT_TRUE(h.engine.IsPlaying()); // the playback goes on where it was
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_IDLE, TIMER_PLAY));
    h.fake.ClearLog();
    h.fake.Advance(1000);
    EXPECT_THAT(h.fake.LogOf({"key"}), ElementsAre("key 70 up"));
}

TEST(KeyPick, DuringDefiningTheRecordTimerRunsAlone) {
    EngineHarness h;
    h.EnterDefining();
    h.fake.ClearLog();
    h.fake.At(5, [&] { h.fake.Tap(113); });

    h.engine.BeginKeyPick();
    EXPECT_EQ(h.engine.CaptureKey(), 113);
    h.engine.EndKeyPick();

    EXPECT_THAT(h.fake.Log(), ElementsAre("stop 50"));
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_RECORD));
    // No idle tick steals the definition's releases.
    h.fake.Press(65);
    h.fake.At(600, [&] { h.fake.Release(65); });
    h.fake.Advance(2000);
    EXPECT_TRUE(h.engine.IsRecording());
    EXPECT_THAT(Codes(Inside(h.engine).m_pCurMacro->m_keys), ElementsAre(65, 0, 0, 0, 0));
}

TEST(KeyPick, DuringRecordingTheNextPressesAreStillLogged) {
    EngineHarness h;
    h.EnterRecording({65});
    h.fake.Press(66); // its press is logged in slot 0, and it is still down at the pick
    h.fake.FireTimer(TIMER_RECORD);
    ASSERT_EQ(Inside(h.engine).m_pCurMacro->m_events.size(), 1u);
    h.fake.At(5, [&] { h.fake.Release(66); });
    h.fake.At(10, [&] { h.fake.Tap(113); });

    h.engine.BeginKeyPick();
    EXPECT_EQ(h.engine.CaptureKey(), 113);
    h.engine.EndKeyPick();
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_RECORD));

    h.Combo({67}, TIMER_RECORD); // enters slot 0 again
    const auto& events = Inside(h.engine).m_pCurMacro->m_events;
    // 66 came up during the pick: its release is logged as the pick begins.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].bVk, 66);
    EXPECT_EQ(events[1].bDown, 0);
    EXPECT_EQ(events[2].bVk, 67);
    EXPECT_EQ(events[2].bDown, 1);
    EXPECT_EQ(events[3].bVk, 67);
    EXPECT_EQ(events[3].bDown, 0);
}

// A pick that begins in Recording, by a click on a pick button or from the
// keyboard. Steps: a code > 0 goes down, < 0 comes up, 0 is a record tick
// with the cursor moved on by (10, 10).
struct RecordingPickCase {
    const char* name;
    std::vector<int> steps;
    KeyCode pickClick;
    std::vector<std::pair<int, int>> want; // (code, down) after BeginKeyPick
};

void PrintTo(const RecordingPickCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordingPick : public ::testing::TestWithParam<RecordingPickCase> {};

TEST_P(RecordingPick, TheClickGoesAndEveryOtherLoggedPressGetsItsRelease) {
    const RecordingPickCase& c = GetParam();
    EngineHarness h;
    h.engine.SetRecordMoves(false); // the cursor's jumps here are no path
    h.EnterRecording({112});
    int moves = 0;
    for (int step : c.steps) {
        if (step > 0) {
            h.fake.Press(static_cast<KeyCode>(step));
        } else if (step < 0) {
            h.fake.Release(static_cast<KeyCode>(-step));
        } else {
            ++moves;
            h.fake.SetCursor({10 * moves, 10 * moves});
            h.fake.FireTimer(TIMER_RECORD);
        }
    }
    h.engine.BeginKeyPick(c.pickClick);

    std::vector<std::pair<int, int>> got;
    for (const MACROEVENT& e : Inside(h.engine).m_pCurMacro->m_events)
        got.emplace_back(e.bVk, e.bDown);
    EXPECT_EQ(got, c.want);
    EXPECT_THAT(Codes(Inside(h.engine).m_downLogged), ElementsAre(0, 0, 0, 0, 0));
    for (int step : c.steps) {
        if (step > 0)
            h.fake.Release(static_cast<KeyCode>(step));
    }
}

using E = std::pair<int, int>;
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    KeyPick, RecordingPick,
    ::testing::Values(
        RecordingPickCase{"TheClickOnThePickButtonIsTakenOut",
                          {66, 0, 1, 0, -1}, 1, {E{66, 1}, E{66, 0}}},
        RecordingPickCase{"ADragOfTheClickIsTakenOutWhole", {1, 0, 0, 0, -1}, 1, {}},
        RecordingPickCase{"TheClickAmongTheEventsOfItsTick", {1, 66, 0, -1}, 1,
                          {E{66, 1}, E{66, 0}}},
        // A tick that ran between the button coming up and the click being
        // handled logged the click's release too.
        RecordingPickCase{"AClickWhoseReleaseTheLastTickLoggedGoesWhole",
                          {66, 0, -66, 0, 1, 0, -1, 0}, 1, {E{66, 1}, E{66, 0}}},
        // Too quick for any tick: the earlier click is the user's own.
        RecordingPickCase{"AnEarlierClickOfTheSameButtonStays", {1, 0, -1, 0, 0}, 1,
                          {E{1, 1}, E{1, 0}}},
        // The click's press is logged and the button still held: the search
        // for its presses stops at the earlier click's release.
        RecordingPickCase{"AnEarlierClickStaysWhenThePicksPressWasLogged", {1, 0, -1, 0, 1, 0}, 1,
                          {E{1, 1}, E{1, 0}}},
        RecordingPickCase{"OnlyTheButtonThatClickedGoes", {2, 0, 1, 0, -1}, 1,
                          {E{2, 1}, E{2, 0}}},
        // The button moved between the ticks: a drag, whose presses one
        // release ends.
        RecordingPickCase{"AKeyboardPickReleasesEveryLoggedPress", {1, 0, 66, 0}, 0,
                          {E{1, 1}, E{1, 1}, E{66, 1}, E{1, 0}, E{66, 0}}},
        RecordingPickCase{"TheSetupKeyHasNoPressToRelease", {144, 0, 65, 0}, 0,
                          {E{65, 1}, E{65, 0}}}),
    CaseName());
// clang-format on

TEST(KeyPick, InRecordingReleasesTakeTheLastRecordedPlaceAndThePickTakesNoTime) {
    EngineHarness h;
    h.engine.SetRecordMoves(false); // the cursor's jumps here are no path
    h.EnterRecording({112});
    h.fake.SetCursor({10, 20});
    h.fake.Press(66);
    h.fake.FireTimer(TIMER_RECORD);
    h.fake.SetTickCount(h.fake.Now() + 100);
    h.fake.SetCursor({30, 40});
    h.fake.Press(kLeftButton); // on the pick button
    h.fake.FireTimer(TIMER_RECORD);
    h.fake.SetTickCount(h.fake.Now() + 70);
    h.fake.Release(kLeftButton);
    h.fake.SetCursor({50, 60}); // not read by the recorder
    h.fake.At(300, [&] { h.fake.Release(66); });
    h.fake.At(900, [&] { h.fake.Tap(113); });

    h.engine.BeginKeyPick(kLeftButton);
    EXPECT_EQ(h.engine.CaptureKey(), 113);
    h.engine.EndKeyPick();
    h.fake.SetTickCount(h.fake.Now() + 50);
    h.Combo({67}, TIMER_RECORD);

    const auto& events = Inside(h.engine).m_pCurMacro->m_events;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].bVk, 66);
    EXPECT_NEAR(events[0].dwDelay, 170, 1); // up to the start of the pick
    EXPECT_EQ(events[1].bVk, 66);
    EXPECT_EQ(events[1].bDown, 0);
    EXPECT_EQ((Point{events[1].nX, events[1].nY}), (Point{30, 40}));
    EXPECT_NEAR(events[1].dwDelay, 50, 1); // from the end of the pick
    EXPECT_EQ(events[2].bVk, 67);
}

TEST(KeyPick, AnExtensionKeepsTheOldPressesOfTheClickingButton) {
    EngineHarness h;
    // The old recording stopped with the left button held.
    CMacro* macro = h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true), Event(kLeftButton, true)});
    h.EnterDefining();
    h.Combo({66}, TIMER_RECORD);
    ASSERT_EQ(Inside(h.engine).m_pCurMacro.get(), macro);
    h.fake.Press(kLeftButton);
    h.fake.FireTimer(TIMER_RECORD);
    h.fake.Release(kLeftButton);

    h.engine.BeginKeyPick(kLeftButton);

    std::vector<std::pair<int, int>> kept;
    for (const MACROEVENT& e : macro->m_events)
        kept.emplace_back(e.bVk, e.bDown);
    EXPECT_EQ(kept, (std::vector<std::pair<int, int>>{{70, 1}, {kLeftButton, 1}}));
}

// --- the playing macro's trigger ---------------------------------------------

// The keys down at each idle tick while the macro plays; the playback stops
// at the last tick, the first at which every trigger key is down.
struct HeldTriggerCase {
    const char* name;
    KeySlots trigger;
    std::vector<std::vector<KeyCode>> downAtTicks;
};

void PrintTo(const HeldTriggerCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldTrigger : public ::testing::TestWithParam<HeldTriggerCase> {};

TEST_P(HeldTrigger, StopsAtTheFirstIdleTickAtWhichEveryKeyIsDown) {
    const HeldTriggerCase& c = GetParam();
    EngineHarness h;
    CMacro* macro = h.AddMacro(c.trigger, {Event(70, true, 0, 0, 10'000), Event(70, false)});
    h.engine.Start();
    for (KeyCode key : c.trigger) {
        if (key != 0)
            h.fake.Press(key);
    }
    h.fake.FireTimer(TIMER_IDLE);
    for (KeyCode key : c.trigger)
        h.fake.Release(key);
    h.fake.FireTimer(TIMER_IDLE);
    ASSERT_TRUE(h.engine.IsPlaying());
    h.fake.WhenLogged("stop 110", [&] {
        for (KeyCode key : c.trigger)
            h.fake.Release(key);
    });

    for (std::size_t tick = 0; tick < c.downAtTicks.size(); ++tick) {
        SCOPED_TRACE("idle tick " + std::to_string(tick));
        for (KeyCode key : c.trigger)
            h.fake.Release(key);
        for (KeyCode key : c.downAtTicks[tick])
            h.fake.Press(key);
        h.fake.FireTimer(TIMER_IDLE);
        const bool last = tick + 1 == c.downAtTicks.size();
        EXPECT_EQ(h.engine.IsPlaying(), !last);
    }
    EXPECT_EQ(Inside(h.engine).m_macros.back().get(), macro);
    EXPECT_FALSE(h.fake.HangDetected());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transitions, HeldTrigger,
    ::testing::Values(
        // Ctrl+Shift+F2 as Windows reads it, the modifiers pressed first.
        HeldTriggerCase{"FiveCodesModifiersFirst", {16, 17, 113, 160, 162},
                        {{16, 17, 160, 162}, {16, 17, 113, 160, 162}}},
        HeldTriggerCase{"FiveCodesOverThreeTicks", {16, 17, 113, 160, 162},
                        {{17, 162}, {16, 17, 160, 162}, {16, 17, 113, 160, 162}}},
        HeldTriggerCase{"FiveCodesHeldSeveralTicksBeforeTheLast", {16, 17, 113, 160, 162},
                        {{16, 17, 160, 162}, {16, 17, 160, 162}, {16, 17, 160, 162},
                         {16, 17, 113, 160, 162}}},
        HeldTriggerCase{"AKeyLetGoAndPressedAgain", {16, 17, 113, 160, 162},
                        {{16, 17, 160}, {16, 160}, {16, 17, 113, 160, 162}}},
        HeldTriggerCase{"FourCodesOneAtATime", {17, 16, 65, 66, 0},
                        {{17}, {17, 16}, {17, 16, 65}, {17, 16, 65, 66}}},
        HeldTriggerCase{"FourCodesInSlotOrderBackwards", {0, 66, 65, 16, 17},
                        {{17, 16, 65}, {17, 16, 65}, {17, 16, 65, 66}}},
        HeldTriggerCase{"FiveCodesAllAtOnce", {16, 17, 113, 160, 162},
                        {{16, 17, 113, 160, 162}}},
        HeldTriggerCase{"FourCodesAllAtOnce", {17, 16, 65, 66, 0}, {{17, 16, 65, 66}}}),
    CaseName());
// clang-format on

// --- leftover ticks ----------------------------------------------------------

TEST(OnTimer, ARecordTickOutsideDefiningAndRecordingDoesNothing) {
    // Idle, with the idle tick's slots holding a macro's completed trigger.
    EngineHarness idle;
    CMacro* macro = idle.AddMacro({66, 0, 0, 0, 0}, {Event(70, true)});
    idle.engine.Start();
    idle.fake.Press(66);
    idle.fake.FireTimer(TIMER_IDLE);
    idle.fake.Release(66);
    idle.fake.ClearLog();
    idle.fake.FireTimer(TIMER_RECORD); // queued before the recording ended
    EXPECT_THAT(idle.fake.Log(), IsEmpty());
    EXPECT_EQ(Inside(idle.engine).m_pCurMacro, nullptr);
    ASSERT_EQ(Inside(idle.engine).m_macros.size(), 1u);
    EXPECT_EQ(Inside(idle.engine).m_macros[0].get(), macro);
    EXPECT_THAT(Codes(Inside(idle.engine).m_held), ElementsAre(66, 0, 0, 0, 0));

    // Playing, with keys going down that a recording would log.
    EngineHarness playing;
    CMacro* played = playing.AddMacro({66, 0, 0, 0, 0}, {Event(70, true, 0, 0, 1000)});
    playing.engine.Start();
    playing.Combo({66}, TIMER_IDLE);
    ASSERT_TRUE(playing.engine.IsPlaying());
    playing.fake.Press(67);
    playing.fake.ClearLog();
    playing.fake.FireTimer(TIMER_RECORD);
    EXPECT_THAT(playing.fake.Log(), IsEmpty());
    EXPECT_EQ(Inside(playing.engine).m_pCurMacro.get(), played);
    EXPECT_THAT(played->m_events, ElementsAre(Event(70, true, 0, 0, 1000)));
    EXPECT_EQ(playing.fake.KeyQueries(), 0u);
}

// --- waits for every key up -------------------------------------------------

// Each wait: the engine reached with `reach`, then `act` runs the step that
// waits while key 90 stays down for a second.
struct WaitCase {
    const char* name;
    std::function<void(EngineHarness&)> reach;
    std::function<void(EngineHarness&)> act;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class Wait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(Wait, PausesBetweenPollsAndLetsNoTickIn) {
    const WaitCase& c = GetParam();
    EngineHarness h;
    h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true, 0, 0, 20), Event(70, false, 0, 0, 20)});
    c.reach(h);
    const std::uint64_t ticks = h.fake.TicksDelivered();
    const std::uint64_t pauses = h.fake.Pauses();
    const std::uint64_t queries = h.fake.AllKeyQueries();
    const std::uint64_t start = h.fake.ElapsedMicros();

    c.act(h);

    const std::uint64_t waited = h.fake.ElapsedMicros() - start;
    const std::uint64_t paused = h.fake.Pauses() - pauses;
    EXPECT_GE(waited, 1'000'000u);
    // Polls stay a small share of the time: one sweep at most per pause.
    EXPECT_GE(paused * FakePlatform::kPauseMs * 1000, waited * 8 / 10);
    EXPECT_LE(h.fake.AllKeyQueries() - queries, (paused + 2) * (kLastSweptKey + 1));
    // The step's own ticks at most: the record timer alone fell due a
    // hundred times during the wait, and not one of those ticks ran.
    EXPECT_LE(h.fake.TicksDelivered() - ticks, 2u);
    EXPECT_FALSE(h.fake.HangDetected());
}

void HoldNinetyForASecond(EngineHarness& h) {
    h.fake.Press(90);
    h.fake.At(1000, [&h] { h.fake.Release(90); });
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Waits, Wait,
    ::testing::Values(
        WaitCase{"AtStartUp", [](EngineHarness&) {},
                 [](EngineHarness& h) { HoldNinetyForASecond(h); h.engine.Start(); }},
        WaitCase{"BeforeTheCapture", [](EngineHarness& h) { h.engine.Start(); },
                 [](EngineHarness& h) {
                     HoldNinetyForASecond(h);
                     h.fake.At(1100, [&h] { h.fake.Tap(113); });
                     h.engine.BeginKeyPick();
                     h.engine.CaptureKey();
                     h.engine.EndKeyPick();
                 }},
        WaitCase{"ForTheCapturedKey", [](EngineHarness& h) { h.EnterRecording({65}); },
                 [](EngineHarness& h) {
                     h.fake.At(1000, [&h] { h.fake.Tap(113); });
                     h.engine.BeginKeyPick();
                     h.engine.CaptureKey();
                     h.engine.EndKeyPick();
                 }},
        WaitCase{"AfterTheCapturedKey", [](EngineHarness& h) { h.engine.Start(); },
                 [](EngineHarness& h) {
                     h.fake.At(5, [&h] { h.fake.Press(90); h.fake.Tap(113); });
                     h.fake.At(1005, [&h] { h.fake.Release(90); });
                     h.engine.BeginKeyPick();
                     h.engine.CaptureKey();
                     h.engine.EndKeyPick();
                 }},
        WaitCase{"AtTheStopOfAPlayback",
                 [](EngineHarness& h) {
                     h.engine.Start();
                     h.Combo({66}, TIMER_IDLE);
                     h.fake.Advance(60);
                 },
                 [](EngineHarness& h) {
                     h.fake.Press(66);
                     h.fake.At(1000, [&h] { h.fake.Release(66); });
                     h.fake.FireTimer(TIMER_IDLE);
                 }},
        WaitCase{"WhenATriggerIsDefined", [](EngineHarness& h) { h.EnterDefining(); },
                 [](EngineHarness& h) {
                     h.HoldAcross("beep ok", 90, 1000);
                     h.Combo({67}, TIMER_RECORD);
                 }},
        WaitCase{"AtTheEndOfARecording", [](EngineHarness& h) { h.EnterRecording({67}); },
                 [](EngineHarness& h) {
                     h.HoldAcross("stop 100", 90, 1000);
                     h.Combo({144}, TIMER_RECORD);
                 }},
        WaitCase{"InClean", [](EngineHarness& h) { h.EnterRecording({67}); },
                 [](EngineHarness& h) { HoldNinetyForASecond(h); h.engine.ResetAll(); }}),
    CaseName());
// clang-format on

// --- a failure inside a tick ---------------------------------------------------

// `run` drives the engine into the failure, which the fake raises as
// std::bad_alloc from a service call; the dialog then recovers.
struct FailureCase {
    const char* name;
    std::function<void(EngineHarness&)> run;
    std::size_t macrosKept;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

void FailAt(EngineHarness& h, const std::string& entry) {
    h.fake.WhenLogged(entry, [] { throw std::bad_alloc(); });
}

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, RecoveryReleasesTheKeysAndGoesOnInIdleWithEveryMacro) {
    const FailureCase& c = GetParam();
    EngineHarness h;
    h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true, 0, 0, 10), Event(71, true, 0, 0, 100)});
    h.AddMacro({67, 0, 0, 0, 0});
    h.engine.Start();
    EXPECT_THROW(c.run(h), std::bad_alloc);
    h.fake.FailAfterCalls(0);
    for (KeyCode key : std::initializer_list<KeyCode>{65, 66, 67, 68, 144})
        h.fake.Release(key);

    h.engine.RecoverFromFailure();

    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_EQ(Inside(h.engine).m_pCurMacro, nullptr);
    EXPECT_EQ(Inside(h.engine).m_macros.size(), c.macrosKept);
    EXPECT_THAT(h.fake.SynthesisedDown(), IsEmpty());
    EXPECT_THAT(Inside(h.engine).m_pressedKeys, IsEmpty());
    EXPECT_THAT(h.fake.RunningTimers(), ElementsAre(TIMER_IDLE));
    EXPECT_TRUE(h.fake.SettingsEnabled());
    // And the program goes on: the first macro plays on its trigger.
    h.fake.Advance(1000); // the keys that playback pressed are seen come up
    h.Combo({66}, TIMER_IDLE);
    EXPECT_TRUE(h.engine.IsPlaying());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Recovery, Failure,
    ::testing::Values(
        FailureCase{"InAPlayTickAfterItsPress", [](EngineHarness& h) {
                        h.Combo({66}, TIMER_IDLE);
                        FailAt(h, "key 71 down");
                        h.fake.Advance(200);
                    }, 2},
        FailureCase{"AtTheStopOfAPlayback", [](EngineHarness& h) {
                        h.Combo({66}, TIMER_IDLE);
                        h.fake.Advance(100);
                        FailAt(h, "beep error");
                        h.fake.WhenLogged("stop 110", [&h] { h.fake.Release(66); });
                        h.fake.Press(66);
                        h.fake.FireTimer(TIMER_IDLE);
                    }, 2},
        FailureCase{"WhenAMacroWithoutEventsIsRefused", [](EngineHarness& h) {
                        FailAt(h, "beep error");
                        h.Combo({67}, TIMER_IDLE);
                    }, 2},
        FailureCase{"WhenANewTriggerIsAccepted", [](EngineHarness& h) {
                        h.Combo({144}, TIMER_IDLE);
                        FailAt(h, "beep ok");
                        h.Combo({68}, TIMER_RECORD);
                    }, 3},
        FailureCase{"InARecordTick", [](EngineHarness& h) {
                        h.Combo({144}, TIMER_IDLE);
                        h.Combo({68}, TIMER_RECORD);
                        h.fake.Press(65);
                        h.fake.FailAfterCalls(40); // during the sweep
                        h.fake.FireTimer(TIMER_RECORD);
                    }, 3},
        FailureCase{"InAnExtension", [](EngineHarness& h) {
                        h.Combo({144}, TIMER_IDLE);
                        h.Combo({66}, TIMER_RECORD);
                        h.fake.Press(65);
                        h.fake.FailAfterCalls(100);
                        h.fake.FireTimer(TIMER_RECORD);
                    }, 2}),
    CaseName());
// clang-format on

TEST(Recovery, NeedsNoMemoryToPutTheCurrentMacroBack) {
    static_assert(noexcept(std::declval<CMacroEngine&>().RecoverFromFailure()));
    // The store keeps room for the macro that is out of it, whichever way it
    // left: taken for playing or extending, or begun as a new recording.
    EngineHarness h;
    h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true, 0, 0, 1000)});
    Inside(h.engine).m_macros.shrink_to_fit();
    h.engine.Start();
    h.Combo({66}, TIMER_IDLE);
    ASSERT_TRUE(h.engine.IsPlaying());
    EXPECT_GT(Inside(h.engine).m_macros.capacity(), Inside(h.engine).m_macros.size());

    EngineHarness r;
    r.AddMacro({66, 0, 0, 0, 0}, {Event(70, true)});
    Inside(r.engine).m_macros.shrink_to_fit();
    r.EnterRecording({68});
    EXPECT_GT(Inside(r.engine).m_macros.capacity(), Inside(r.engine).m_macros.size());
}

TEST(Recovery, TheLastResortReleasesWhatPlaybackHoldsAndNothingElse) {
    static_assert(noexcept(std::declval<CMacroEngine&>().ReleaseKeysBeforeExit()));
    EngineHarness h;
    h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true, 0, 0, 10), Event(kLeftButton, true, 3, 4, 1000)});
    h.engine.Start();
    h.Combo({66}, TIMER_IDLE);
    h.fake.Advance(100);
    ASSERT_THAT(h.fake.SynthesisedDown(), ElementsAre(1, 70));
    const std::size_t capacity = Inside(h.engine).m_pressedKeys.capacity();
    h.fake.SetCursor({8, 9});
    h.fake.ClearLog();

    h.engine.ReleaseKeysBeforeExit();
    h.engine.ReleaseKeysBeforeExit(); // a second handler sends nothing more

    EXPECT_THAT(h.fake.Log(), ElementsAre("mouse 0x4 8,9", "key 70 up"));
    EXPECT_THAT(h.fake.SynthesisedDown(), IsEmpty());
    EXPECT_EQ(Inside(h.engine).m_pressedKeys.capacity(), capacity); // nothing freed
}

TEST(Waits, TimersThatFellDueDuringAWaitTickOnceItIsOver) {
    EngineHarness h;
    h.EnterRecording({65});
    h.fake.ClearLog();
    h.fake.At(1000, [&] { h.fake.Tap(113); });
    const std::uint64_t ticks = h.fake.TicksDelivered();
    h.engine.BeginKeyPick();
    h.engine.CaptureKey();
    h.engine.EndKeyPick();
    EXPECT_EQ(h.fake.TicksDelivered(), ticks);
    h.fake.Advance(1);
    EXPECT_EQ(h.fake.TicksDelivered(), ticks + 1); // the overdue record tick, once
}

} // namespace
} // namespace loopdeck::testing
