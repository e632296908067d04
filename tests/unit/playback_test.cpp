// The play tick: the events go out cyclically at their places on the
// timeline, sent as the platform expects them, with the list of what playback
// holds down kept up to date.
#include <algorithm>
#include <functional>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "document/status_line.h"
#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Playing the macro from the moment the harness is made, as the idle tick
// starts it: only the play timer runs, and Play() lets time run to its next tick.
struct PlayingHarness : EngineHarness {
    explicit PlayingHarness(std::vector<MACROEVENT> events, std::uint32_t tickCount = 0) {
        fake.SetTickCount(tickCount);
        Inside(engine).m_pCurMacro = std::make_unique<CMacro>(KeySlots{66, 0, 0, 0, 0});
        Inside(engine).m_pCurMacro->m_events = std::move(events);
        Inside(engine).StartPlayback();
        fake.ClearLog();
    }
    void Play() { fake.FireNext(); }
    std::uint64_t Ms() const { return fake.ElapsedMicros() / 1000; }

    // Runs play ticks until `count` events have gone out; before each tick the
    // thread is busy for stall() ms (none without it), so the tick comes late
    // by up to that much. Gives each event's time in ms since the start and
    // the number of the tick that sent it.
    struct Sent {
        std::vector<std::uint64_t> at;
        std::vector<int> tick;
    };
    Sent PlayEvents(std::size_t count, const std::function<std::uint64_t()>& stall = {}) {
        Sent sent;
        for (int tick = 0; sent.at.size() < count; ++tick) {
            if (stall)
                fake.Stall(stall());
            fake.ClearLog();
            if (!fake.FireNext())
                break;
            for (const std::string& line : fake.LogOf({"key", "mouse"})) {
                (void)line;
                sent.at.push_back(Ms());
                sent.tick.push_back(tick);
            }
        }
        return sent;
    }
};

// When each of the first `count` events is due: the first 50 ms after the
// start, then each the delay of the one before it later, cycle after cycle.
std::vector<std::uint64_t> DueTimes(const std::vector<MACROEVENT>& events, std::size_t count) {
    std::vector<std::uint64_t> due;
    std::uint64_t at = kPlayStartDelayMs;
    for (std::size_t i = 0; due.size() < count; i = (i + 1) % events.size()) {
        due.push_back(at);
        at += events[i].dwDelay;
    }
    return due;
}

struct SendCase {
    KeyCode vk;
    bool down;
    std::vector<std::string> sent;
};

void PrintTo(const SendCase& c, std::ostream* os) {
    *os << int{c.vk} << (c.down ? " down" : " up");
}

class PlaySend : public ::testing::TestWithParam<SendCase> {};

TEST_P(PlaySend, ButtonsMoveTheCursorFirstAndEverythingElseIsAKey) {
    const SendCase& c = GetParam();
    PlayingHarness h({Event(c.vk, c.down, 7, 8, 25)});
    h.fake.SetCursor({100, 100});
    h.Play();
    std::vector<std::string> want{"stop 110"};
    want.insert(want.end(), c.sent.begin(), c.sent.end());
    want.push_back("start 110 25");
    EXPECT_EQ(h.fake.Log(), want);
    if (!IsMouseButton(c.vk)) {
        EXPECT_EQ(h.fake.Cursor(), (Point{100, 100}));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Playback, PlaySend,
    ::testing::Values(SendCase{1, true, {"cursor 7,8", "mouse 0x2 7,8"}},
                      SendCase{1, false, {"cursor 7,8", "mouse 0x4 7,8"}},
                      SendCase{2, true, {"cursor 7,8", "mouse 0x8 7,8"}},
                      SendCase{2, false, {"cursor 7,8", "mouse 0x10 7,8"}},
                      SendCase{4, true, {"cursor 7,8", "mouse 0x20 7,8"}},
                      SendCase{4, false, {"cursor 7,8", "mouse 0x40 7,8"}},
                      SendCase{3, true, {"key 3 down"}}, SendCase{5, false, {"key 5 up"}},
                      SendCase{6, true, {"key 6 down"}}, SendCase{65, true, {"key 65 down"}},
                      SendCase{228, false, {"key 228 up"}}, SendCase{255, true, {"key 255 down"}}));
// clang-format on

TEST(Playback, OneEventPerTickFromTheFirstToTheLastAndAgain) {
    PlayingHarness h(
        {Event(65, true, 0, 0, 10), Event(65, false, 0, 0, 20), Event(66, true, 0, 0, 300)});
    std::vector<std::size_t> positions;
    for (int i = 0; i < 4; ++i) {
        h.Play();
        positions.push_back(Inside(h.engine).m_posPlay);
    }
    EXPECT_THAT(positions, ElementsAre(1, 2, 0, 1));
    EXPECT_THAT(h.fake.LogOf({"key", "start"}),
                ElementsAre("key 65 down", "start 110 10", "key 65 up", "start 110 20",
                            "key 66 down", "start 110 300", "key 65 down", "start 110 10"));
}

TEST(Playback, TheFirstEventGoesOutFiftyMillisecondsAfterTheStart) {
    PlayingHarness h({Event(65, true, 0, 0, 30)});
    h.fake.Advance(49);
    EXPECT_THAT(h.fake.LogOf({"key"}), IsEmpty());
    h.fake.Advance(1);
    EXPECT_THAT(h.fake.LogOf({"key"}), ElementsAre("key 65 down"));
    EXPECT_EQ(h.fake.TimerInterval(TIMER_PLAY), 30u);
}

TEST(Playback, EventsDueTogetherGoOutInOneTickInOrder) {
    PlayingHarness h({Event(65, true, 0, 0, 0), Event(1, true, 5, 6, 0), Event(65, false, 0, 0, 0),
                      Event(1, false, 5, 6, 25)});
    h.Play();
    EXPECT_THAT(h.fake.Log(),
                ElementsAre("stop 110", "key 65 down", "cursor 5,6", "mouse 0x2 5,6", "key 65 up",
                            "cursor 5,6", "mouse 0x4 5,6", "start 110 25"));
}

TEST(Playback, AMacroOfZeroDelaysPlaysOneCyclePerTick) {
    // Always due: each tick ends after one whole cycle and asks for the next
    // tick at once, so the stop test and the dialog still get their turn.
    PlayingHarness h({Event(65, true), Event(65, false), Event(66, true)});
    h.Play();
    EXPECT_THAT(h.fake.Log(),
                ElementsAre("stop 110", "key 65 down", "key 65 up", "key 66 down", "start 110 0"));
    EXPECT_EQ(Inside(h.engine).m_posPlay, 0u);
    h.fake.ClearLog();
    h.fake.Advance(10); // the timer's shortest period
    EXPECT_THAT(h.fake.Log(),
                ElementsAre("stop 110", "key 65 down", "key 65 up", "key 66 down", "start 110 0"));
}

TEST(Playback, LateTicksDelayOnlyTheEventsTheySend) {
    const std::vector<MACROEVENT> events{Event(65, true, 0, 0, 30), Event(66, true, 0, 0, 0),
                                         Event(65, false, 0, 0, 20), Event(66, false, 0, 0, 40),
                                         Event(67, true, 0, 0, 110)};
    PlayingHarness h(events);
    std::vector<std::uint64_t> stalls{0, 55, 0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t next = 0;
    const auto sent = h.PlayEvents(10, [&] { return stalls[next++]; });
    // Due at 50, 80, 80, 100, 140 and 200 ms later in the next cycle. The
    // second tick comes at 105 and sends everything due by then at once; the
    // event due at 140 still goes out at 140.
    EXPECT_THAT(sent.at, ElementsAre(50, 105, 105, 105, 140, 250, 280, 280, 300, 340));
    EXPECT_THAT(sent.tick, ElementsAre(0, 1, 1, 1, 2, 3, 4, 4, 5, 6));
}

TEST(Playback, AThousandCyclesWithRandomlyLateTicksDoNotDrift) {
    // Delays of 0, a few and tens of ms; every tick comes up to 30 ms late
    // (and the timer's shortest period of 10 ms adds lateness of its own).
    const std::vector<MACROEVENT> events{Event(65, true, 0, 0, 0),  Event(66, true, 0, 0, 3),
                                         Event(65, false, 0, 0, 0), Event(66, false, 0, 0, 17),
                                         Event(1, true, 9, 9, 45),  Event(1, false, 9, 9, 120)};
    constexpr std::size_t kCycles = 1000;
    PlayingHarness h(events, 0xFFFF0000u); // the tick count wraps on the way
    std::mt19937 rng(12345);
    const auto sent =
        h.PlayEvents(kCycles * events.size(), [&] { return std::uint64_t{rng() % 31}; });
    ASSERT_EQ(sent.at.size(), kCycles * events.size());
    const auto due = DueTimes(events, sent.at.size());
    std::uint64_t latest = 0;
    std::uint64_t lateFirst100 = 0, lateLast100 = 0;
    for (std::size_t i = 0; i < due.size(); ++i) {
        ASSERT_GE(sent.at[i], due[i]) << "event " << i << " went out early";
        const std::uint64_t late = sent.at[i] - due[i];
        latest = std::max(latest, late);
        if (i < 100 * events.size())
            lateFirst100 += late;
        if (i >= due.size() - 100 * events.size())
            lateLast100 += late;
    }
    // Never more than one late tick behind, and no later on average at the
    // end than at the beginning.
    EXPECT_LE(latest, 30u + 10u);
    EXPECT_LE(lateLast100, lateFirst100 * 12 / 10 + events.size() * 100);
}

struct TimelineCase {
    const char* name;
    std::uint32_t tickCount; // when playback starts
    std::vector<std::uint32_t> delays;
    std::size_t events; // how many to watch
};

void PrintTo(const TimelineCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayTimeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(PlayTimeline, EveryEventGoesOutWhenDue) {
    const TimelineCase& c = GetParam();
    std::vector<MACROEVENT> events;
    for (std::size_t i = 0; i < c.delays.size(); ++i)
        events.push_back(Event(static_cast<KeyCode>(65 + i), true, 0, 0, c.delays[i]));
    PlayingHarness h(events, c.tickCount);
    const auto sent = h.PlayEvents(c.events);
    EXPECT_EQ(sent.at, DueTimes(events, c.events));
    for (const std::string& line : h.fake.LogOf({"start"}))
        EXPECT_LE(std::stoull(line.substr(10)), kPlayMaxWaitMs) << line;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Playback, PlayTimeline,
    ::testing::Values(
        TimelineCase{"AcrossTheTickCountWrap", 0xFFFFFFFFu - 100, {30, 40, 70}, 9},
        TimelineCase{"TheLargestDelays", 0xFFFFFFFFu - 100, {0xFFFFFFFFu, 0xFFFFFFFFu, 20}, 5},
        TimelineCase{"AWaitJustOverTheLongestTimer", 7, {0x80000000u, 15}, 4}),
    CaseName());
// clang-format on

TEST(Playback, ALongStallMovesTheTimelineWithoutSkipping) {
    PlayingHarness h({Event(65, true, 0, 0, 30), Event(65, false, 0, 0, 30),
                      Event(66, true, 0, 0, 30), Event(66, false, 0, 0, 110)});
    std::vector<std::uint64_t> stalls{0, 5000, 0, 0, 0, 0};
    std::size_t next = 0;
    const auto sent = h.PlayEvents(6, [&] { return stalls[next++]; });
    // Five seconds behind: the next event goes out at once and alone, and the
    // rest follow it at their recorded delays, none left out.
    EXPECT_THAT(sent.at, ElementsAre(50, 5050, 5080, 5110, 5220, 5250));
    EXPECT_THAT(sent.tick, ElementsAre(0, 1, 2, 3, 4, 5));
    EXPECT_THAT(h.fake.LogOf({"key"}), ElementsAre("key 65 up"));
}

// One tick comes late by `late` ms; up to a second late the playback catches
// up with its timeline, beyond that the timeline moves to the late tick.
struct LateTickCase {
    const char* name;
    std::uint64_t late;
    std::vector<std::uint64_t> at; // when the events go out, to the tick that sends the sixth
};

void PrintTo(const LateTickCase& c, std::ostream* os) {
    *os << c.name;
}

class LateTick : public ::testing::TestWithParam<LateTickCase> {};

TEST_P(LateTick, CatchesUpToOneSecondAndMovesTheTimelineBeyond) {
    const LateTickCase& c = GetParam();
    // Due at 50, 80, 110, 140, then 250, 280 in the next cycle.
    PlayingHarness h({Event(65, true, 0, 0, 30), Event(65, false, 0, 0, 30),
                      Event(66, true, 0, 0, 30), Event(66, false, 0, 0, 110)});
    // The second tick is due 30 ms after the first.
    std::vector<std::uint64_t> stalls{0, 30 + c.late, 0, 0, 0, 0};
    std::size_t next = 0;
    EXPECT_THAT(h.PlayEvents(6, [&] { return stalls[next++]; }).at, ElementsAreArray(c.at));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Playback, LateTick,
    ::testing::Values(
        // A whole cycle at most per tick, until the backlog is sent.
        LateTickCase{"ExactlyOneSecondLateCatchesUp", 1000,
                     {50, 1080, 1080, 1080, 1080, 1090, 1090, 1090, 1090}},
        LateTickCase{"JustPastOneSecondLateMovesTheTimeline", 1001, {50, 1081, 1111, 1141, 1251, 1281}}),
    CaseName());
// clang-format on

// A press of a button that playback holds is a drag's next point: the
// pointer moves there with the button down, and nothing is added to what
// playback holds. A key pressed again is sent again (a held key repeats),
// and one release cancels every press of its code.
TEST(Playback, APressOfAHeldButtonMovesThePointerAndOneReleaseEndsEachCode) {
    PlayingHarness h({Event(1, true, 1, 1, 20), Event(1, true, 2, 2, 20), Event(65, true, 0, 0, 20),
                      Event(65, true, 0, 0, 20), Event(1, true, 3, 3, 20),
                      Event(1, false, 4, 4, 20), Event(65, false, 0, 0, 20)});
    for (int i = 0; i < 5; ++i)
        h.Play();
    EXPECT_THAT(Codes(Inside(h.engine).m_pressedKeys), ElementsAre(1, 65, 65));
    h.Play();
    EXPECT_THAT(Codes(Inside(h.engine).m_pressedKeys), ElementsAre(65, 65));
    h.Play();
    EXPECT_THAT(Inside(h.engine).m_pressedKeys, IsEmpty());
    EXPECT_THAT(h.fake.LogOf({"mouse", "move", "cursor", "key"}),
                ElementsAre("cursor 1,1", "mouse 0x2 1,1", "move 2,2", "key 65 down", "key 65 down",
                            "move 3,3", "cursor 4,4", "mouse 0x4 4,4", "key 65 up"));
    EXPECT_THAT(h.fake.SynthesisedDown(), IsEmpty());
}

TEST(Playback, AReleaseOfACodeNotPressedIsSentAndChangesNothing) {
    PlayingHarness h({Event(66, false)});
    Inside(h.engine).m_pressedKeys = {65, 1};
    h.Play();
    EXPECT_THAT(h.fake.LogOf({"key"}), ElementsAre("key 66 up"));
    EXPECT_THAT(Codes(Inside(h.engine).m_pressedKeys), ElementsAre(65, 1));
}

TEST(Playback, TheListIsUpToDateBeforeTheEventGoesOut) {
    PlayingHarness h({Event(65, true, 0, 0, 20), Event(65, false, 0, 0, 20)});
    h.fake.WhenLogged("key 65 down",
                      [&] { EXPECT_THAT(Codes(Inside(h.engine).m_pressedKeys), ElementsAre(65)); });
    h.fake.WhenLogged("key 65 up", [&] { EXPECT_THAT(Inside(h.engine).m_pressedKeys, IsEmpty()); });
    h.Play();
    h.Play();
}

TEST(Playback, AKeyWithoutItsReleaseGainsAnEntryEachCycle) {
    PlayingHarness h(
        {Event(17, true, 0, 0, 20), Event(65, true, 0, 0, 20), Event(65, false, 0, 0, 20)});
    for (int i = 0; i < 9; ++i)
        h.Play();
    EXPECT_THAT(Codes(Inside(h.engine).m_pressedKeys), ElementsAre(17, 17, 17));
}

// A send that the system refuses ends the playback in that tick: what it
// holds is released as at any stop (a refused release stays held until
// then), the macro goes back to the store and the status line says why,
// until the next playback begins.
struct RefusalCase {
    const char* name;
    std::uint64_t refused; // which send, from the first (0: none)
    std::vector<std::string> sent;
};

class PlaybackRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PlaybackRefused, StopsWithTheUsualReleasesAndSaysSo) {
    const RefusalCase& c = GetParam();
    // Ctrl, A and a drag of the left button, all due together.
    PlayingHarness h({Event(17, true), Event(65, true), Event(1, true, 5, 5), Event(1, true, 9, 9),
                      Event(1, false, 9, 9), Event(65, false), Event(17, false, 0, 0, 100)});
    const MacroId id = Inside(h.engine).m_pCurMacro->m_id;
    if (c.refused != 0)
        h.fake.RefuseSends(c.refused);
    h.Play();
    EXPECT_EQ(h.fake.LogOf({"key", "mouse", "move", "refused", "beep"}), c.sent);
    EXPECT_THAT(h.fake.SynthesisedDown(), IsEmpty());
    if (c.refused == 0) {
        EXPECT_TRUE(h.engine.IsPlaying());
        EXPECT_EQ(h.engine.InputRefusedBy(), 0u);
        return;
    }
    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_FALSE(h.fake.TimerRunning(TIMER_PLAY));
    ASSERT_EQ(h.engine.Macros().size(), 1u);
    EXPECT_EQ(h.engine.Macros().back()->m_id, id);
    EXPECT_EQ(h.engine.InputRefusedBy(), id);
    EXPECT_EQ(StatusLine(h.engine), "B stopped: the system refused its input");

    ASSERT_TRUE(h.engine.PlayOnce(0));
    EXPECT_EQ(h.engine.InputRefusedBy(), 0u) << "a new playback";
    EXPECT_EQ(StatusLine(h.engine), "Playing B. Hold B down to stop it");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Playback, PlaybackRefused,
    ::testing::Values(
        RefusalCase{"NoneRefused", 0,
                    {"key 17 down", "key 65 down", "mouse 0x2 5,5", "move 9,9", "mouse 0x4 9,9",
                     "key 65 up", "key 17 up"}},
        RefusalCase{"AKeyPress", 2,
                    {"key 17 down", "refused key 65 down", "key 65 up", "key 17 up", "beep error"}},
        RefusalCase{"TheMoveOfADrag", 4,
                    {"key 17 down", "key 65 down", "mouse 0x2 5,5", "refused move 9,9",
                     "mouse 0x4 5,5", "key 65 up", "key 17 up", "beep error"}},
        RefusalCase{"AButtonRelease", 5,
                    {"key 17 down", "key 65 down", "mouse 0x2 5,5", "move 9,9",
                     "refused mouse 0x4 9,9", "mouse 0x4 9,9", "key 65 up", "key 17 up",
                     "beep error"}},
        RefusalCase{"AKeyRelease", 6,
                    {"key 17 down", "key 65 down", "mouse 0x2 5,5", "move 9,9", "mouse 0x4 9,9",
                     "refused key 65 up", "key 65 up", "key 17 up", "beep error"}}),
    CaseName());
// clang-format on

} // namespace
} // namespace loopdeck::testing
