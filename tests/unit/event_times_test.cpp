// Recorded delays from the times the platform saw each key event happen:
// the record tick decides what is recorded, the events' own times how far
// apart.
#include <cstdint>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/event_times.h"
#include "tests/support/engine_harness.h"

namespace loopdeck::testing {
namespace {

constexpr KeyCode kA = 65;
constexpr KeyCode kB = 66;
constexpr KeyCode kTrigger = 112; // F1

struct Step {
    std::uint32_t atMs; // after the record tick that the script starts from
    KeyCode code;
    bool down;
    bool seen = true; // the platform sees the event, as a hook would
};

struct Logged {
    int code;
    int down;
    std::uint32_t delay; // to the next event; not looked at for the last
    std::uint32_t slack = 0; // the event took its tick's time: within a millisecond
};

struct TimesCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Logged> expected;
    std::uint32_t clockAt = 5'000; // the tick count as the engine starts
};

void PrintTo(const TimesCase& c, std::ostream* os) {
    *os << c.name;
}

class EventTimes : public ::testing::TestWithParam<TimesCase> {};

TEST_P(EventTimes, EachEventKeepsTheTimeItHappened) {
    const TimesCase& c = GetParam();
    EngineHarness h;
    h.fake.SeeKeyEvents(true);
    h.fake.SetTickCount(c.clockAt);
    h.EnterRecording({kTrigger});
    // From a record tick on, the script's times fall between ticks 10 ms apart.
    ASSERT_TRUE(h.fake.FireNext());
    std::uint32_t last = 0;
    for (const Step& step : c.steps) {
        h.fake.At(step.atMs, [&h, step] {
            h.fake.SeeKeyEvents(step.seen);
            if (step.down)
                h.fake.Press(step.code);
            else
                h.fake.Release(step.code);
            h.fake.SeeKeyEvents(true);
        });
        last = std::max(last, step.atMs);
    }
    h.fake.Advance(last + 30);
    h.Combo({h.engine.SetupKey()}, TIMER_RECORD);
    ASSERT_TRUE(h.engine.IsIdle());
    ASSERT_EQ(h.MacroCount(), 1u);
    const std::vector<MACROEVENT>& events = h.engine.Macros().back()->m_events;
    ASSERT_EQ(events.size(), c.expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].bVk, c.expected[i].code);
        EXPECT_EQ(events[i].bDown, c.expected[i].down);
        if (i + 1 < events.size()) {
            EXPECT_NEAR(events[i].dwDelay, c.expected[i].delay, c.expected[i].slack);
        }
    }
}

constexpr std::uint32_t kBeforeWrap = 0xFFFFFFFFu - 100;

INSTANTIATE_TEST_SUITE_P(
    Cases, EventTimes,
    ::testing::Values(
        TimesCase{"DelaysAreTheEventsOwn",
                  {{3, kA, true}, {47, kA, false}, {52, kB, true}, {130, kB, false}},
                  {{kA, 1, 44}, {kA, 0, 5}, {kB, 1, 78}, {kB, 0, 0}}},
        // The clock wraps between the press and the release of A (the
        // engine's start and its way into Recording take about 30 ms).
        TimesCase{"TheClockWraps",
                  {{3, kA, true}, {87, kA, false}, {92, kB, true}, {170, kB, false}},
                  {{kA, 1, 84}, {kA, 0, 5}, {kB, 1, 78}, {kB, 0, 0}},
                  kBeforeWrap},
        // The tick finds A down (and down since): one press, from the first
        // press on, and its release is the one that came long after.
        TimesCase{"AKeyPressedTwiceWithinOneTick",
                  {{2, kA, true}, {4, kA, false}, {6, kA, true}, {200, kA, false}},
                  {{kA, 1, 198}, {kA, 0, 0}}},
        // Two whole taps between two ticks are one to the key state; the
        // second leaves nothing behind that a later press of A would take.
        TimesCase{"TwoTapsWithinOneTick",
                  {{2, kA, true}, {3, kA, false}, {5, kA, true}, {7, kA, false},
                   {60, kA, true}, {90, kA, false}},
                  {{kA, 1, 5}, {kA, 0, 53}, {kA, 1, 30}, {kA, 0, 0}}},
        // A press that the hook missed keeps the time of the tick that found
        // it (10 ms after the start); the events around it keep their own.
        TimesCase{"APressTheHookDidNotSee",
                  {{3, kA, true, false}, {47, kA, false}, {52, kA, true}, {130, kA, false}},
                  {{kA, 1, 37, 1}, {kA, 0, 5}, {kA, 1, 78}, {kA, 0, 0}}},
        // A held key repeats its press: the release and the next press keep
        // their own times.
        TimesCase{"AHeldKeyRepeats",
                  {{3, kA, true}, {40, kA, true}, {80, kA, true}, {100, kA, false},
                   {150, kA, true}, {170, kA, false}},
                  {{kA, 1, 97}, {kA, 0, 50}, {kA, 1, 20}, {kA, 0, 0}}},
        // B comes up first, but the tick logs A's release before B's (slot
        // order): B's release follows at once, A's keeps its time.
        TimesCase{"ReleasesWithinOneTickInSlotOrder",
                  {{3, kA, true}, {5, kB, true}, {42, kB, false}, {45, kA, false},
                   {80, kA, true}, {95, kA, false}},
                  {{kA, 1, 2}, {kB, 1, 40}, {kA, 0, 0}, {kB, 0, 35}, {kA, 1, 15}, {kA, 0, 0}}}),
    CaseName{});

TEST(EventTimes, AnEventHandedOverDuringTheSweepIsTakenThere) {
    // A press handed over just after the tick took the events, and read by
    // its sweep: its time is the press's (5 ms before it was handed over),
    // not the tick's.
    EngineHarness h;
    h.fake.SeeKeyEvents(true, 5);
    h.EnterRecording({kTrigger});
    ASSERT_TRUE(h.fake.FireNext());
    // 30 us into the next tick: after it took the events, before its sweep
    // reads A (a microsecond a code).
    h.fake.AtMicros(h.fake.TimerDueMicros(TIMER_RECORD) + 30 - h.fake.ElapsedMicros(),
                    [&h] { h.fake.Press(kA); });
    h.fake.At(50, [&h] { h.fake.Release(kA); });
    h.fake.At(100, [&h] { h.fake.Press(kA); });
    h.fake.At(120, [&h] { h.fake.Release(kA); });
    h.fake.Advance(150);
    h.Combo({h.engine.SetupKey()}, TIMER_RECORD);
    const std::vector<MACROEVENT>& events = h.engine.Macros().back()->m_events;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].dwDelay, 40u);
    EXPECT_EQ(events[1].dwDelay, 50u);
    EXPECT_EQ(events[2].dwDelay, 20u);
}

TEST(EventTimes, AnEventTheKeyStateNeverShowedGoesAfterAWhile) {
    CEventTimes times;
    times.Add({kA, true, 100});
    times.Expire(100 + CEventTimes::kKeepMs);
    EXPECT_EQ(times.Waiting(), 1u);
    times.Expire(101 + CEventTimes::kKeepMs);
    EXPECT_EQ(times.Waiting(), 0u);
    times.Add({kA, true, 500});
    EXPECT_EQ(times.Take(kA, true, 500), 500u);
}

TEST(EventTimes, WithoutEventsTheTicksTimesStay) {
    // The platform sees nothing: the delays are the ticks', as they were.
    EngineHarness h;
    h.EnterRecording({kTrigger});
    ASSERT_TRUE(h.fake.FireNext());
    h.fake.At(3, [&h] { h.fake.Press(kA); });
    h.fake.At(47, [&h] { h.fake.Release(kA); });
    h.fake.Advance(80);
    h.Combo({h.engine.SetupKey()}, TIMER_RECORD);
    const std::vector<MACROEVENT>& events = h.engine.Macros().back()->m_events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].dwDelay, 40u);
}

} // namespace
} // namespace loopdeck::testing
