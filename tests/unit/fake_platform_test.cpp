// The fake platform behaves like the real key state, clock and timers where
// the engine depends on them.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"
#include "tests/support/engine_test_access.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;

// A tap that starts and ends between two queries has to read down once, or the engine's polling
// would miss it. The query uses that reading up, so 65 and 66 read up the second time. Key 67 is
// never released and goes on reading down.
TEST(FakePlatform, TapReadsDownExactlyOnce) {
    FakePlatform fake;
    fake.Tap(65);
    EXPECT_NE(fake.KeyState(65), 0);
    EXPECT_EQ(fake.KeyState(65), 0);

    fake.Press(66);
    fake.Release(66); // down and up between two queries
    EXPECT_NE(fake.KeyState(66), 0);
    EXPECT_EQ(fake.KeyState(66), 0);

    fake.Press(67);
    EXPECT_NE(fake.KeyState(67), 0);
    EXPECT_NE(fake.KeyState(67), 0);
}

// The tick count is 32 bits wide: 0xFFFFFFFE plus 5 is 2^32 + 3, which reads as 3. A key query
// costs one microsecond, so 2000 of them move the clock by 2000, and a loop that polls keys makes
// time pass.
TEST(FakePlatform, TickCountWrapsAndQueriesCostTime) {
    FakePlatform fake;
    fake.SetTickCount(0xFFFFFFFEu);
    EXPECT_EQ(fake.TickCount(), 0xFFFFFFFEu);
    fake.Advance(5);
    EXPECT_EQ(fake.TickCount(), 3u);
    const auto before = fake.ElapsedMicros();
    for (int i = 0; i < 2000; ++i)
        fake.KeyState(10);
    EXPECT_EQ(fake.ElapsedMicros() - before, 2000u);
}

TEST(FakePlatform, TimersFireOnlyWhenTimePassesAndRearm) {
    FakePlatform fake;
    std::vector<unsigned> fired;
    CMacroEngine engine(fake); // not attached: count ticks through the log instead
    fake.StartTimer(50, 500);
    fake.StartTimer(110, 0);
    EXPECT_EQ(fake.TimerInterval(110), 0u);
    unsigned id = 0;
    ASSERT_TRUE(fake.FireNext(&id));
    EXPECT_EQ(id, 110u); // interval 0 runs at the shortest period, 10 ms
    EXPECT_EQ(fake.ElapsedMicros(), 10'000u);
    // Left running, timer 110 would rearm for 20 ms and fire before timer 50, which is due at 500
    // ms.
    fake.StopTimer(110);
    ASSERT_TRUE(fake.FireNext(&id));
    EXPECT_EQ(id, 50u);
    EXPECT_EQ(fake.ElapsedMicros(), 500'000u);
    // The log keeps the interval as it was asked for, 0, and not the 10 ms it runs at.
    EXPECT_THAT(fake.Log(), ElementsAre("start 50 500", "start 110 0", "stop 110"));
}

TEST(FakePlatform, AStallMakesTheTimersDueMeanwhileFireLate) {
    FakePlatform fake;
    fake.StartTimer(110, 20);
    bool ran = false;
    // Due at 5 ms, inside the 35 ms stall: scripted actions run during a stall, while the timer
    // due at 20 ms has to wait for FireNext.
    fake.At(5, [&] { ran = true; });
    fake.Stall(35);
    EXPECT_TRUE(ran);
    EXPECT_EQ(fake.ElapsedMicros(), 35'000u);
    unsigned id = 0;
    ASSERT_TRUE(fake.FireNext(&id));
    EXPECT_EQ(fake.ElapsedMicros(), 35'000u); // late, not at 20 ms
    ASSERT_TRUE(fake.FireNext(&id));
    EXPECT_EQ(fake.ElapsedMicros(), 55'000u); // the next one counts from the late tick
}

TEST(FakePlatform, FineTimingRequestsMustPair) {
    FakePlatform fake;
    fake.SetFineTiming(true);
    EXPECT_TRUE(fake.FineTiming());
    // The macro catches the failure the fake reports and passes only if its text contains the
    // given words.
    EXPECT_NONFATAL_FAILURE(fake.SetFineTiming(true), "twice in a row");
    fake.SetFineTiming(false);
    EXPECT_NONFATAL_FAILURE(fake.SetFineTiming(false), "twice in a row");
    // The two refused repeats are logged as well, which makes four entries. Timing requests have a
    // log of their own, so tests that compare Log() need not list them.
    EXPECT_THAT(fake.TimingLog(),
                ElementsAre("timing fine", "timing fine", "timing coarse", "timing coarse"));
    EXPECT_THAT(fake.Log(), ::testing::IsEmpty());
}

TEST(FakePlatform, ScheduledActionsRunDuringABusyWait) {
    FakePlatform fake;
    CMacroEngine engine(fake);
    fake.Press(65);
    fake.At(30, [&] { fake.Release(65); });
    // The call polls the keys, and the cost of its queries carries the clock to 30 ms, where the
    // release is due.
    Inside(engine).ResetKeySlots(); // returns only once the script lets 65 come up
    EXPECT_GE(fake.ElapsedMicros(), 30'000u);
    EXPECT_FALSE(fake.HangDetected());
}

TEST(FakePlatform, SynthesisedInputChangesTheKeyState) {
    FakePlatform fake;
    fake.SendKeyDown(17);
    fake.SendMouseButton(kMouseLeftDown, {5, 6});
    EXPECT_TRUE(fake.IsDown(17));
    EXPECT_TRUE(fake.IsDown(kLeftButton));
    // The button is listed first although key 17 went down before it: the list does not follow the
    // order of the sends.
    EXPECT_THAT(fake.SynthesisedDown(), ElementsAre(kLeftButton, 17));
    fake.SendMouseButton(kMouseLeftUp, {5, 6});
    fake.SendKeyUp(17);
    EXPECT_TRUE(fake.SynthesisedDown().empty());
    EXPECT_THAT(fake.Log(), ElementsAre("key 17 down", "mouse 0x2 5,6", "mouse 0x4 5,6", "key 17 up"));
}

// Refused sends answer false and change nothing but the log; the count
// runs over keys, buttons and moves alike.
TEST(FakePlatform, RefusedSendsChangeNoKeyStateAndSaySo) {
    FakePlatform fake;
    // The second and third sends are refused, the button and the move; the first and the fourth go
    // through.
    fake.RefuseSends(2, 2);
    EXPECT_TRUE(fake.SendKeyDown(17));
    EXPECT_FALSE(fake.SendMouseButton(kMouseLeftDown, {5, 6}));
    EXPECT_FALSE(fake.SendMouseMove({7, 8}));
    EXPECT_TRUE(fake.SendKeyUp(17));
    EXPECT_FALSE(fake.IsDown(kLeftButton));
    EXPECT_EQ(fake.Cursor(), (Point{0, 0}));
    EXPECT_THAT(fake.Log(), ElementsAre("key 17 down", "refused mouse 0x2 5,6", "refused move 7,8",
                                        "key 17 up"));
}

TEST(FakePlatform, ActionsCanHookALogEntryAndNotesMarkTheirPlace) {
    FakePlatform fake;
    // The hook waits for the entry "beep ok", so "beep error" passes it by, and its note lands
    // directly behind the entry that set it off.
    fake.WhenLogged("beep ok", [&] { fake.Note("after the beep"); });
    fake.PlayBeep(Beep::IconError);
    fake.PlayBeep(Beep::Ok);
    fake.PlayBeep(Beep::Ok); // the hook ran once
    EXPECT_THAT(fake.Log(), ElementsAre("beep error", "beep ok", "note after the beep", "beep ok"));
}

TEST(FakePlatformDeathFree, AWaitThatNeverEndsFailsTheTestInsteadOfHanging) {
    FakePlatform fake;
    CMacroEngine engine(fake);
    fake.Press(65); // never released
    // The fake ends the endless wait with a nonfatal failure, so control comes back here and
    // HangDetected can be checked.
    EXPECT_NONFATAL_FAILURE(Inside(engine).ResetKeySlots(), "without the script letting them come up");
    EXPECT_TRUE(fake.HangDetected());
}

} // namespace
} // namespace loopdeck::testing
