// The pointer's path and the wheel: what a recording keeps of them, and how
// playback sends them on the macro's timeline.
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/path_thinner.h"
#include "platform/wheel_notches.h"
#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/fake_platform.h"
#include "tests/support/pointer_events.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// --- thinning -------------------------------------------------------------------

// A path sampled every record tick from t = 0: the pointer's place at each
// tick, starting where it stood at t = 0.
using Path = std::vector<Point>;

Path Line(Point from, Point to, int ticks) {
    Path path;
    for (int i = 1; i <= ticks; ++i)
        path.push_back({from.x + (to.x - from.x) * i / ticks, from.y + (to.y - from.y) * i / ticks});
    return path;
}

Path Then(Path a, const Path& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Path Stand(Point at, int ticks) {
    return Path(static_cast<std::size_t>(ticks), at);
}

// The points kept of a path that starts at `start`, the last one flushed as
// the next event would.
std::vector<PathPoint> Thin(Point start, const Path& path, std::uint32_t firstTick = 0) {
    CPathThinner thinner;
    thinner.Anchor(start, firstTick);
    std::vector<PathPoint> kept;
    std::uint32_t tick = firstTick;
    for (const Point& at : path) {
        tick += kRecordIntervalMs;
        if (const auto point = thinner.Add(at, tick))
            kept.push_back(*point);
    }
    if (const auto point = thinner.Flush())
        kept.push_back(*point);
    return kept;
}

// Every sample where the pointer moved lies within a pixel and a tick of
// even motion between the points kept around it (the start among them).
void ExpectFaithful(Point start, const Path& path, const std::vector<PathPoint>& kept,
                    std::uint32_t firstTick = 0) {
    std::vector<PathPoint> all{{start, firstTick}};
    all.insert(all.end(), kept.begin(), kept.end());
    const auto place = [&](double t) {
        for (std::size_t k = 1; k < all.size(); ++k) {
            const double a = static_cast<double>(all[k - 1].tick - firstTick);
            const double b = static_cast<double>(all[k].tick - firstTick);
            if (t <= b) {
                const double f = b > a ? std::clamp((t - a) / (b - a), 0.0, 1.0) : 1.0;
                return std::pair{all[k - 1].at.x + (all[k].at.x - all[k - 1].at.x) * f,
                                 all[k - 1].at.y + (all[k].at.y - all[k - 1].at.y) * f};
            }
        }
        return std::pair{double(all.back().at.x), double(all.back().at.y)};
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A tick where the pointer stood still is no sample.
        if (path[i] == (i == 0 ? start : path[i - 1]))
            continue;
        const double t = static_cast<double>((i + 1) * kRecordIntervalMs);
        double best = 1e9;
        for (double dt = -10; dt <= 10; dt += 0.25) {
            const auto [x, y] = place(t + dt);
            best = std::min(best, std::hypot(x - path[i].x, y - path[i].y));
        }
        // The window is looked at in quarter milliseconds: a hair more than a pixel.
        EXPECT_LE(best, 1.01) << "sample " << i << " at " << path[i].x << "," << path[i].y;
    }
}

struct ThinCase {
    const char* name;
    Point start;
    Path path;
    std::vector<PathPoint> kept;
};

class PathThinning : public ::testing::TestWithParam<ThinCase> {};

TEST_P(PathThinning, KeepsThePointsThatEvenMotionCannotStandFor) {
    const ThinCase& c = GetParam();
    const std::vector<PathPoint> kept = Thin(c.start, c.path);
    EXPECT_EQ(kept, c.kept);
    ExpectFaithful(c.start, c.path, kept);
    // The same path across a wrap of the clock.
    const std::uint32_t nearWrap = 0xFFFFFFFFu - 55;
    std::vector<PathPoint> shifted = c.kept;
    for (PathPoint& p : shifted)
        p.tick += nearWrap;
    EXPECT_EQ(Thin(c.start, c.path, nearWrap), shifted) << "across the clock's wrap";
}

INSTANTIATE_TEST_SUITE_P(
    Recording, PathThinning,
    ::testing::Values(
        // A straight line at even speed: its end alone (its start is where
        // the pointer stood).
        ThinCase{"StraightAtEvenSpeed", {0, 0}, Line({0, 0}, {300, 150}, 30), {{{300, 150}, 300}}},
        // A corner: the corner and the end.
        ThinCase{"Corner",
                 {0, 0},
                 Then(Line({0, 0}, {100, 0}, 10), Line({100, 0}, {100, 100}, 10)),
                 {{{100, 0}, 100}, {{100, 100}, 200}}},
        // A pause: where the pointer stopped, where it went on, the end.
        ThinCase{"Pause",
                 {0, 0},
                 Then(Then(Line({0, 0}, {100, 0}, 10), Stand({100, 0}, 50)),
                      Line({100, 0}, {200, 0}, 10)),
                 {{{100, 0}, 100}, {{110, 0}, 610}, {{200, 0}, 700}}},
        // Fast, then slow along the same line: the place fits, the time
        // does not; the first sample that even motion no longer stands for
        // is kept.
        ThinCase{"SpeedChange",
                 {0, 0},
                 Then(Line({0, 0}, {100, 0}, 10), Line({100, 0}, {200, 0}, 40)),
                 {{{102, 0}, 110}, {{200, 0}, 500}}},
        // Jitter of a pixel on a straight line is no motion of its own.
        ThinCase{"JitterOfAPixel",
                 {0, 0},
                 Path{{10, 1}, {20, 0}, {30, 1}, {40, 0}, {50, 1}, {60, 0}},
                 {{{60, 0}, 60}}},
        ThinCase{"StandingStill", {5, 5}, Stand({5, 5}, 100), {}},
        // A straight line far longer than a run held back keeps a point at
        // the end of each run.
        ThinCase{"LongStraightLine",
                 {0, 0},
                 Line({0, 0}, {2 * static_cast<std::int32_t>(kPathMaxPending) + 200, 0},
                      static_cast<int>(kPathMaxPending) + 100),
                 {{{2 * static_cast<std::int32_t>(kPathMaxPending), 0},
                   static_cast<std::uint32_t>(kPathMaxPending) * kRecordIntervalMs},
                  {{2 * static_cast<std::int32_t>(kPathMaxPending) + 200, 0},
                   static_cast<std::uint32_t>(kPathMaxPending + 100) * kRecordIntervalMs}}}),
    CaseName{});

TEST(PathThinning, ACircleOf200PixelsDrawnIn2SecondsKeepsAtMost40Points) {
    Path circle;
    for (int i = 1; i <= 200; ++i) {
        const double a = 2 * std::numbers::pi * i / 200;
        circle.push_back({static_cast<std::int32_t>(std::lround(200 + 100 * std::cos(a))),
                          static_cast<std::int32_t>(std::lround(200 + 100 * std::sin(a)))});
    }
    const std::vector<PathPoint> kept = Thin({300, 200}, circle);
    EXPECT_LE(kept.size(), 40u);
    EXPECT_GE(kept.size(), 15u) << "a circle needs more than a few chords";
    ExpectFaithful({300, 200}, circle, kept);
}

// --- recording ------------------------------------------------------------------

struct PointerRecording : EngineHarness {
    PointerRecording() {
        fake.SetCursor({0, 0});
        EnterRecording({112});
        start = fake.Now();
    }
    void Tick(Point at) {
        fake.SetCursor(at);
        fake.Advance(kRecordIntervalMs);
    }
    const std::vector<MACROEVENT>& Events() const { return Inside(engine).m_pCurMacro->m_events; }
    std::uint32_t start = 0;
};

TEST(PointerRecording, AHoverPathComesBeforeTheKeyWithItsTimes) {
    PointerRecording r;
    for (const Point& at : Then(Line({0, 0}, {100, 0}, 10), Line({100, 0}, {100, 50}, 5)))
        r.Tick(at);
    r.fake.Press(65);
    r.fake.Advance(kRecordIntervalMs);
    r.fake.Release(65);
    r.fake.Advance(kRecordIntervalMs);
    const auto& events = r.Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], MoveEvent(100, 0, 50));
    EXPECT_EQ(events[1], MoveEvent(100, 50, 10));
    EXPECT_EQ(events[2], Event(65, true, 100, 50, 10));
    EXPECT_EQ(events[3].bVk, 65);
    EXPECT_EQ(worksheet::CountedEvents(events), 2u) << "moves are not counted";
}

TEST(PointerRecording, AStandingPointerWritesNothing) {
    PointerRecording r;
    r.Tick({0, 0});
    r.Combo({65}, TIMER_RECORD);
    r.fake.Advance(500);
    r.Combo({66}, TIMER_RECORD);
    for (const MACROEVENT& e : r.Events())
        EXPECT_NE(e.bVk, 0) << "a move of a pointer that stood still";
    EXPECT_EQ(r.Events().size(), 4u);
}

TEST(PointerRecording, ADragIsItsPressItsPathAndItsRelease) {
    PointerRecording r;
    r.fake.SetCursor({10, 10});
    r.fake.Press(kLeftButton);
    r.fake.Advance(kRecordIntervalMs);
    for (const Point& at : Then(Line({10, 10}, {60, 10}, 5), Line({60, 10}, {60, 60}, 5)))
        r.Tick(at);
    r.fake.Release(kLeftButton);
    r.fake.Advance(kRecordIntervalMs);
    std::vector<std::pair<int, int>> kinds;
    for (const MACROEVENT& e : r.Events())
        kinds.push_back({e.bVk, e.bDown});
    // The move to the press's place, the press, the corner, the end, the release.
    EXPECT_THAT(kinds, ElementsAre(std::pair{0, 0}, std::pair{1, 1}, std::pair{0, 0},
                                   std::pair{0, 0}, std::pair{1, 0}));
    EXPECT_EQ((Point{r.Events()[2].nX, r.Events()[2].nY}), (Point{60, 10}));
}

TEST(PointerRecording, WheelTurnsComeAmongTheKeysInTheirOrder) {
    PointerRecording r;
    r.fake.SetCursor({30, 40});
    r.fake.Press(65);
    r.fake.Advance(kRecordIntervalMs);
    r.fake.TurnWheel(-120);
    r.fake.TurnWheel(-120);
    r.fake.TurnWheel(60, true);
    r.fake.Advance(kRecordIntervalMs);
    r.fake.TurnWheel(120);
    r.fake.TurnWheel(-120, false, true); // sent by Loopdeck itself: never recorded
    r.fake.Release(65);
    r.fake.Advance(kRecordIntervalMs);
    EXPECT_THAT(r.Events(),
                ElementsAre(MoveEvent(30, 40, 0), Event(65, true, 30, 40, 10),
                            WheelEvent(worksheet::kWheelVertical, 30, 40, 0, -120),
                            WheelEvent(worksheet::kWheelVertical, 30, 40, 0, -120),
                            WheelEvent(worksheet::kWheelHorizontal, 30, 40, 10, 60),
                            WheelEvent(worksheet::kWheelVertical, 30, 40, 0, 120),
                            Event(65, false, 30, 40, 0)));
    EXPECT_EQ(worksheet::CountedEvents(r.Events()), 6u) << "wheel turns count";
}

TEST(PointerRecording, InputEventsAreWatchedOnlyWhileAMacroIsDefinedOrRecorded) {
    EngineHarness h;
    h.engine.Start();
    h.fake.TurnWheel(120);
    EXPECT_FALSE(h.fake.WatchingInputEvents());
    h.EnterDefining();
    EXPECT_TRUE(h.fake.WatchingInputEvents());
    h.fake.TurnWheel(120); // no part of the trigger, nor of the macro
    h.fake.Advance(kRecordIntervalMs);
    h.Combo({112}, TIMER_RECORD);
    ASSERT_TRUE(h.engine.IsRecording());
    h.Combo({65}, TIMER_RECORD);
    h.Combo({h.engine.SetupKey()}, TIMER_RECORD);
    EXPECT_FALSE(h.engine.IsRecording());
    EXPECT_THAT(h.fake.WatchLog(), ElementsAre("watch on", "watch off"));
    ASSERT_EQ(h.engine.Macros().size(), 1u);
    for (const MACROEVENT& e : h.engine.Macros()[0]->m_events)
        EXPECT_FALSE(worksheet::IsWheelEvent(e));
}

TEST(PointerRecording, WithMovesOffADragIsFollowedByPressesAsBefore) {
    EngineHarness h;
    h.engine.SetRecordMoves(false);
    h.fake.SetCursor({0, 0});
    h.EnterRecording({112});
    h.fake.Advance(50); // the pointer moves with no button down: nothing
    h.fake.SetCursor({10, 10});
    h.fake.Advance(kRecordIntervalMs);
    h.fake.Press(kLeftButton);
    h.fake.Advance(kRecordIntervalMs);
    h.fake.SetCursor({20, 10});
    h.fake.Advance(kRecordIntervalMs);
    h.fake.Release(kLeftButton);
    h.fake.Advance(kRecordIntervalMs);
    h.fake.TurnWheel(-120);
    h.fake.Advance(kRecordIntervalMs);
    std::vector<std::pair<int, int>> kinds;
    for (const MACROEVENT& e : Inside(h.engine).m_pCurMacro->m_events)
        kinds.push_back({e.bVk, e.bDown});
    EXPECT_THAT(kinds, ElementsAre(std::pair{1, 1}, std::pair{1, 1}, std::pair{1, 0},
                                   std::pair{0, int{worksheet::kWheelVertical}}));
}

// --- playback -------------------------------------------------------------------

// Moves and wheel turns on the timeline, at the macro's speed, cycle after
// cycle; times in ms since the playback began, the 50 ms before the first
// event included.
struct PlayCase {
    const char* name;
    std::uint32_t speed;
    std::vector<std::string> sent; // "time what"
};

class PointerPlayback : public ::testing::TestWithParam<PlayCase> {};

TEST_P(PointerPlayback, SendsMovesAndTurnsOnTheTimelineAtTheMacrosSpeed) {
    EngineHarness h;
    auto macro = std::make_unique<CMacro>(KeySlots{112});
    macro->m_events = {MoveEvent(10, 10, 20), MoveEvent(30, 10, 20),
                       Event(65, true, 30, 10, 40),
                       WheelEvent(worksheet::kWheelVertical, 30, 10, 20, -120),
                       WheelEvent(worksheet::kWheelHorizontal, 30, 10, 0, 15),
                       Event(65, false, 30, 10, 100)};
    macro->m_speed = GetParam().speed;
    macro->m_repeat = 2;
    Inside(h.engine).m_pCurMacro = std::move(macro);
    Inside(h.engine).StartPlayback(2);
    const std::uint64_t begin = h.fake.ElapsedMicros();
    std::vector<std::string> sent;
    while (h.engine.IsPlaying()) {
        h.fake.Stall(h.fake.TimerInterval(TIMER_PLAY));
        h.fake.ClearLog();
        h.fake.FireTimer(TIMER_PLAY);
        for (const std::string& line : h.fake.LogOf({"move", "wheel", "hwheel", "key"}))
            sent.push_back(std::to_string((h.fake.ElapsedMicros() - begin) / 1000) + " " + line);
    }
    EXPECT_THAT(sent, ElementsAreArray(GetParam().sent));
    EXPECT_THAT(h.fake.SynthesisedDown(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Playback, PointerPlayback,
    ::testing::Values(
        PlayCase{"Recorded",
                 100,
                 {"50 move 10,10", "70 move 30,10", "90 key 65 down", "130 wheel -120 30,10",
                  "150 hwheel 15 30,10", "150 key 65 up", "250 move 10,10", "270 move 30,10",
                  "290 key 65 down", "330 wheel -120 30,10", "350 hwheel 15 30,10",
                  "350 key 65 up"}},
        PlayCase{"Double",
                 200,
                 {"50 move 10,10", "60 move 30,10", "70 key 65 down", "90 wheel -120 30,10",
                  "100 hwheel 15 30,10", "100 key 65 up", "150 move 10,10", "160 move 30,10",
                  "170 key 65 down", "190 wheel -120 30,10", "200 hwheel 15 30,10",
                  "200 key 65 up"}}),
    CaseName{});

TEST(PointerPlayback, AStopReleasesTheKeysAndNothingOfTheWheel) {
    EngineHarness h;
    h.engine.Start();
    h.AddMacro({112}, {Event(65, true, 0, 0, 10),
                       WheelEvent(worksheet::kWheelVertical, 5, 5, 10, 120),
                       MoveEvent(9, 9, 1000), Event(65, false, 0, 0, 10)});
    h.Combo({112}, TIMER_IDLE);
    ASSERT_TRUE(h.engine.IsPlaying());
    h.fake.Advance(100); // the key, the turn and the move have gone out
    h.fake.ClearLog();
    h.engine.StopPlayback();
    EXPECT_THAT(h.fake.LogOf({"key", "wheel", "move"}), ElementsAre("key 65 up"));
}

// --- whole notches, for a platform that turns its wheel notch by notch -----------

struct NotchCase {
    const char* name;
    std::vector<std::int32_t> amounts;
    std::vector<std::int32_t> notches; // after each amount
};

class WheelNotches : public ::testing::TestWithParam<NotchCase> {};

TEST_P(WheelNotches, AddUpPartsOfANotchUntilAWholeOneIsDue) {
    CWheelNotches wheel;
    std::vector<std::int32_t> notches;
    for (const std::int32_t amount : GetParam().amounts)
        notches.push_back(wheel.Add(amount));
    EXPECT_EQ(notches, GetParam().notches);
}

INSTANTIATE_TEST_SUITE_P(
    Playback, WheelNotches,
    ::testing::Values(NotchCase{"WholeNotches", {120, -120, 360, -240}, {1, -1, 3, -2}},
                      NotchCase{"Parts", {40, 40, 40, 40, 100}, {0, 0, 1, 0, 1}},
                      NotchCase{"PartsDown", {-30, -30, -30, -30}, {0, 0, 0, -1}},
                      // A turn back starts afresh.
                      NotchCase{"PartThenBack", {100, -20, -100}, {0, 0, -1}},
                      NotchCase{"MoreThanANotch", {130, 110, 250}, {1, 1, 2}}),
    CaseName{});

} // namespace
} // namespace loopdeck::testing
