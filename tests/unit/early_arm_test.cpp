#include "platform/early_arm.h"

#include <gtest/gtest.h>

#include <chrono>

namespace loopdeck {
namespace {

using namespace std::chrono_literals;

TEST(EarlyArm, ArmsSoThatAtMostThePreciseSpanRemainsWhenTheTimerFires) {
    const struct {
        std::chrono::nanoseconds left;
        std::uint32_t armMs;
    } cases[] = {
        {-5ms, 0},                  // the moment has passed: tick at once
        {0ns, 0},
        {1500us, 0},                // within the span: waited out at once
        {2ms, 0},                   // exactly the span
        {2ms + 1ns, 1},             // just over: the shortest timer
        {3ms, 1},
        {3001us, 2},                // a part of a millisecond counts whole
        {100ms + 250us, 99},
        {2147483647ms, 2147483645}, // the longest wait the engine asks for
        {4294967295ms, 2147483647}, // longer: as long as the timer takes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EarlyArmMs(c.left), c.armMs) << c.left.count() << " ns left";
        // A timer that fires when asked leaves no more than the span to wait.
        if (c.armMs > 0 && c.armMs < 0x7FFFFFFF) {
            EXPECT_LE(c.left - std::chrono::milliseconds(c.armMs), kPreciseWaitSpan) << c.left.count();
        }
    }
}

} // namespace
} // namespace loopdeck
