// A locked session: what the engine does at the lock, while locked and at the
// unlock, in each mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SessionLock, APlayingMacroStopsAtTheLockAsItsTriggerWouldStopIt) {
    EngineHarness h;
    CMacro* macro = h.AddMacro({66, 0, 0, 0, 0}, {Event(16, true, 0, 0, 30),
                                                  Event(kLeftButton, true, 5, 6, 500)});
    h.engine.Start();
    h.Combo({66}, TIMER_IDLE);
    h.fake.Advance(100);
    ASSERT_TRUE(h.engine.IsPlaying());
    h.fake.ClearLog();

    h.engine.SetSessionLocked(true);

    EXPECT_THAT(h.fake.Log(), ElementsAre("stop 110", "mouse 0x4 5,6", "key 16 up", "beep error"));
    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_EQ(Inside(h.engine).m_macros.back().get(), macro);
    EXPECT_THAT(h.fake.SynthesisedDown(), IsEmpty());
    EXPECT_FALSE(h.fake.FineTiming());

    // The trigger typed at the lock screen plays nothing.
    h.fake.ClearLog();
    h.Combo({66}, TIMER_IDLE);
    h.fake.Advance(1000);
    EXPECT_THAT(h.fake.Log(), IsEmpty());
    EXPECT_TRUE(h.engine.IsIdle());
}

TEST(SessionLock, NoHotkeyWorksWhileLockedAndKeysTypedThenAreNotSeenAfterTheUnlock) {
    EngineHarness h;
    h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true), Event(70, false, 0, 0, 100)});
    h.engine.Start();
    h.fake.ClearLog();
    h.engine.SetSessionLocked(true);
    h.Combo({kDefaultSetupKey}, TIMER_IDLE);
    h.Combo({66}, TIMER_IDLE);
    h.fake.Tap(66); // its pressed-since bit is still standing at the unlock
    // Num Lock goes down at the lock screen and comes up only after the
    // unlock: the unlock waits for it, so it is no combination.
    h.fake.Press(kDefaultSetupKey);
    h.fake.At(30, [&] {
        h.fake.Release(kDefaultSetupKey);
        h.fake.Note("keys up");
    });

    h.engine.SetSessionLocked(false);
    h.fake.Advance(2000);

    EXPECT_THAT(h.fake.Log(), ElementsAre("note keys up"));
    EXPECT_TRUE(h.engine.IsIdle());
    // Unlocked, the hotkeys work again.
    h.Combo({66}, TIMER_IDLE);
    EXPECT_TRUE(h.engine.IsPlaying());
}

TEST(SessionLock, ARecordingLogsNothingWhileLockedAndGoesOnAfterTheUnlock) {
    EngineHarness h;
    h.engine.SetRecordMoves(false); // the cursor's jump here is no path
    h.EnterRecording({112});
    h.fake.SetCursor({10, 20});
    h.fake.Press(17); // held as the screen locks
    h.fake.FireTimer(TIMER_RECORD);
    h.fake.SetTickCount(h.fake.Now() + 40);

    h.engine.SetSessionLocked(true);
    // The password, and the setup key that would end the recording.
    h.fake.Release(17);
    for (KeyCode code : std::initializer_list<KeyCode>{80, 65, 83, 83, 13, kDefaultSetupKey})
        h.fake.Tap(code);
    h.fake.Advance(5000);
    EXPECT_TRUE(h.engine.IsRecording());
    h.fake.SetTickCount(h.fake.Now() + 60'000);
    h.engine.SetSessionLocked(false);
    h.fake.SetTickCount(h.fake.Now() + 25);
    h.Combo({67}, TIMER_RECORD);

    const auto& events = Inside(h.engine).m_pCurMacro->m_events;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].bVk, 17);
    EXPECT_EQ(events[0].bDown, 1);
    EXPECT_NEAR(events[0].dwDelay, 40, 1);
    // Ctrl's release at the lock, at the last recorded place; the time
    // locked left out of its delay.
    EXPECT_EQ(events[1].bVk, 17);
    EXPECT_EQ(events[1].bDown, 0);
    EXPECT_EQ((Point{events[1].nX, events[1].nY}), (Point{10, 20}));
    EXPECT_NEAR(events[1].dwDelay, 25, 1);
    EXPECT_EQ(events[2].bVk, 67);
    EXPECT_EQ(events[3].bVk, 67);
}

} // namespace
} // namespace loopdeck::testing
