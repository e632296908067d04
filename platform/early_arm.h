// How a timer that must tick at a moment on the clock is armed. A system
// timer wakes its thread late, by up to a millisecond or two: intervals are
// whole milliseconds counted from the moment of arming, the event loop
// rounds its wait up to the next millisecond, and the scheduler adds its
// own delay. So the timer is armed a little early, and the thread that
// ticks waits out the rest precisely (a sleep to the moment, which costs no
// processor time) before it ticks.
#pragma once

#include <chrono>
#include <cstdint>

namespace loopdeck {

// The longest precise wait before a tick. The thread that waits is the
// window's: it answers nothing meanwhile, which no user notices at 2 ms.
constexpr std::chrono::microseconds kPreciseWaitSpan{2000};

// The whole milliseconds to arm the system timer for when `left` remains
// until the moment: a timer that fires when asked leaves at most
// kPreciseWaitSpan to wait, one that fires later leaves less. 0 means the
// rest is short enough to wait out at once (or the moment has passed).
constexpr std::uint32_t EarlyArmMs(std::chrono::nanoseconds left) {
    if (left <= kPreciseWaitSpan)
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left - kPreciseWaitSpan).count();
    constexpr std::int64_t kLongest = 0x7FFFFFFF; // what a window timer or QTimer takes
    return static_cast<std::uint32_t>(ms > kLongest ? kLongest : ms);
}

} // namespace loopdeck
