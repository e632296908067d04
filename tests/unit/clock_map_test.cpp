// Stamps of the X server's and the hook events' clocks on the engine's clock.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock_map.h"
#include "tests/support/engine_harness.h"

namespace loopdeck::testing {
namespace {

struct Stamped {
    std::uint32_t stamp;      // on the other clock
    std::uint32_t receivedAt; // on the engine's
    std::uint32_t expected;   // on the engine's
};

struct ClockCase {
    const char* name;
    std::vector<Stamped> events; // in the order they were received
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.name;
}

class ClockMapping : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockMapping, PlacesEachStampAtTheFastestHandOversOffset) {
    CClockMap map;
    for (const Stamped& e : GetParam().events) {
        SCOPED_TRACE(e.stamp);
        EXPECT_EQ(map.ToEngine(e.stamp, e.receivedAt), e.expected);
    }
}

constexpr std::uint32_t kMax = 0xFFFFFFFFu;

INSTANTIATE_TEST_SUITE_P(
    Cases, ClockMapping,
    ::testing::Values(
        // The first stamp sets the offset; later ones keep their distances,
        // whatever their own lateness.
        ClockCase{"KeepsTheStampsDistances",
                  {{1000, 5003, 5003}, {1020, 5030, 5023}, {1500, 5502, 5502}}},
        // A hand-over faster than all before lowers the offset: no event is
        // placed after the moment it arrived.
        ClockCase{"AFasterHandOverLowersTheOffset",
                  {{1000, 5010, 5010}, {1100, 5101, 5101}, {1200, 5210, 5201}}},
        // The other clock wraps between two events: 0xFFFFFFF0 and 0x10 are
        // 32 ms apart.
        ClockCase{"TheOtherClockWraps",
                  {{kMax - 15, 70'000, 70'000}, {16, 70'033, 70'032}, {200, 70'300, 70'216}}},
        // The engine's clock wraps.
        ClockCase{"TheEnginesClockWraps",
                  {{400, kMax - 9, kMax - 9}, {420, 11, 10}, {500, 91, 90}}},
        // Both wrap, at different moments.
        ClockCase{"BothClocksWrap",
                  {{kMax - 4, kMax - 99, kMax - 99}, {5, kMax - 88, kMax - 89}, {120, 26, 25}}},
        // A clock that went back (another server) would place every event
        // far in the past: the offset starts again from the late one.
        ClockCase{"AClockThatWentBackStartsAfresh",
                  {{90'000, 5000, 5000}, {1'000, 6000, 6000}, {1'040, 6041, 6040}}}),
    CaseName{});

TEST(ClockMapping, AResetForgetsTheOffset) {
    CClockMap map;
    EXPECT_EQ(map.ToEngine(100, 1000), 1000u);
    map.Reset();
    EXPECT_EQ(map.ToEngine(100, 1020), 1020u); // slower than before, but a fresh start
    EXPECT_EQ(map.ToEngine(110, 1025), 1025u); // and faster than that
}

} // namespace
} // namespace loopdeck::testing
