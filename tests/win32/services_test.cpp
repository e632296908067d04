// The Windows services' timing decisions, where Wine shows them. Raising the
// timer resolution (timeBeginPeriod) and the opt-out from power throttling
// change nothing that Wine lets a test observe; what they do on Windows is
// documented with the calls in platform/win32.
#include <windows.h>

#include <mmsystem.h>

#include <gtest/gtest.h>

#include "platform/win32/win32_services.h"

namespace loopdeck {
namespace {

TEST(Win32Services, OnlyShortTimersUnderFineTimingGoToTheTimerQueue) {
    struct Case {
        bool fine;
        std::uint32_t intervalMs;
        bool queue;
    };
    // USER_TIMER_MINIMUM is 10 ms: a window timer raises anything shorter to it.
    const Case cases[] = {{false, 0, false}, {false, 3, false}, {true, 0, false},  {true, 1, true},
                          {true, 9, true},   {true, 10, false}, {true, 500, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Win32Services::UsesTimerQueue(c.fine, c.intervalMs), c.queue)
            << "fine " << c.fine << ", " << c.intervalMs << " ms";
    }
}

// Counts the WM_TIMER messages for `id` that reach this thread for `window`
// until `want` have come, or a generous bound (a busy machine) has passed.
int TimerTicks(HWND window, UINT_PTR id, int want, DWORD boundMs) {
    int ticks = 0;
    const DWORD start = ::GetTickCount();
    MSG msg;
    while (ticks < want && ::GetTickCount() - start < boundMs) {
        while (::PeekMessageW(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            if (msg.wParam == id)
                ++ticks;
        }
        ::Sleep(1);
    }
    return ticks;
}

TEST(Win32Services, AShortTimerTicksOnTheWindowThreadAndStopsWhenStopped) {
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    {
        Win32Services services(window);
        services.SetFineTiming(true);
        services.StartTimer(110, 2);
        EXPECT_EQ(TimerTicks(window, 110, 3, 5000), 3); // it repeats until stopped
        services.StopTimer(110);
        TimerTicks(window, 110, 1000, 50); // what was posted before the stop
        EXPECT_EQ(TimerTicks(window, 110, 1, 100), 0);
        services.SetFineTiming(false);
    }
    ::DestroyWindow(window);
}

TEST(Win32Services, TheClockIsTheMultimediaClock) {
    Win32Services services;
    services.SetFineTiming(true);
    const DWORD before = ::timeGetTime();
    const std::uint32_t tick = services.TickCount();
    const DWORD after = ::timeGetTime();
    EXPECT_LE(tick - before, after - before);
    services.SetFineTiming(false);
}

} // namespace
} // namespace loopdeck
