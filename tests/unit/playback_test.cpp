// The play tick: one event per tick, cyclically, sent as the platform
// expects it, with the list of what playback holds down kept up to date.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Playing the macro, as the idle tick leaves it when playback starts.
struct PlayingHarness : EngineHarness {
    explicit PlayingHarness(std::vector<MACROEVENT> events) {
        engine.m_pCurMacro = std::make_unique<CMacro>(KeySlots{66, 0, 0, 0, 0});
        engine.m_pCurMacro->m_events = std::move(events);
        engine.m_bPlaying = true;
        engine.m_posPlay = 0;
        fake.StartTimer(TIMER_PLAY, kPlayStartDelayMs);
        fake.ClearLog();
    }
    void Play() { fake.FireTimer(TIMER_PLAY); }
};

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
        positions.push_back(h.engine.m_posPlay);
    }
    EXPECT_THAT(positions, ElementsAre(1, 2, 0, 1));
    EXPECT_THAT(h.fake.LogOf({"key", "start"}),
                ElementsAre("key 65 down", "start 110 10", "key 65 up", "start 110 20",
                            "key 66 down", "start 110 300", "key 65 down", "start 110 10"));
}

TEST(Playback, TheTimerPacesTheEventsByTheirDelays) {
    // A one-event macro repeats every dwDelay; a delay of 0 runs at the
    // platform's shortest interval.
    PlayingHarness h({Event(65, true, 0, 0, 30), Event(65, false, 0, 0, 0)});
    h.fake.Advance(50); // first event, 50 ms after the start
    EXPECT_THAT(h.fake.LogOf({"key"}), ElementsAre("key 65 down"));
    h.fake.Advance(30);
    EXPECT_THAT(h.fake.LogOf({"key"}), ElementsAre("key 65 down", "key 65 up"));
    EXPECT_EQ(h.fake.TimerInterval(TIMER_PLAY), 0u);
    h.fake.Advance(10);
    EXPECT_THAT(h.fake.LogOf({"key"}), ElementsAre("key 65 down", "key 65 up", "key 65 down"));
}

TEST(Playback, OneReleaseClearsEveryPressOfItsCode) {
    PlayingHarness h({Event(1, true, 1, 1), Event(1, true, 2, 2), Event(65, true),
                      Event(1, true, 3, 3), Event(1, false, 4, 4)});
    for (int i = 0; i < 4; ++i)
        h.Play();
    EXPECT_THAT(Codes(h.engine.m_pressedKeys), ElementsAre(1, 1, 65, 1));
    h.Play();
    EXPECT_THAT(Codes(h.engine.m_pressedKeys), ElementsAre(65));
    EXPECT_THAT(h.fake.LogOf({"mouse"}),
                ElementsAre("mouse 0x2 1,1", "mouse 0x2 2,2", "mouse 0x2 3,3", "mouse 0x4 4,4"));
}

TEST(Playback, AReleaseOfACodeNotPressedIsSentAndChangesNothing) {
    PlayingHarness h({Event(66, false)});
    h.engine.m_pressedKeys = {65, 1};
    h.Play();
    EXPECT_THAT(h.fake.LogOf({"key"}), ElementsAre("key 66 up"));
    EXPECT_THAT(Codes(h.engine.m_pressedKeys), ElementsAre(65, 1));
}

TEST(Playback, TheListIsUpToDateBeforeTheEventGoesOut) {
    PlayingHarness h({Event(65, true), Event(65, false)});
    h.fake.WhenLogged("key 65 down",
                      [&] { EXPECT_THAT(Codes(h.engine.m_pressedKeys), ElementsAre(65)); });
    h.fake.WhenLogged("key 65 up", [&] { EXPECT_THAT(h.engine.m_pressedKeys, IsEmpty()); });
    h.Play();
    h.Play();
}

TEST(Playback, AKeyWithoutItsReleaseGainsAnEntryEachCycle) {
    PlayingHarness h({Event(17, true), Event(65, true), Event(65, false)});
    for (int i = 0; i < 9; ++i)
        h.Play();
    EXPECT_THAT(Codes(h.engine.m_pressedKeys), ElementsAre(17, 17, 17));
}

} // namespace
} // namespace loopdeck::testing
