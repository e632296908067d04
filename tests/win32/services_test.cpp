// The Windows services' timing decisions, where Wine shows them. Raising the
// timer resolution (timeBeginPeriod) and the opt-out from power throttling
// change nothing that Wine lets a test observe; what they do on Windows is
// documented with the calls in platform/win32.
#include <windows.h>

#include <mmsystem.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
        // Several may wait at once on a busy machine: no more are taken than
        // were asked for.
        while (ticks < want && ::PeekMessageW(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE)) {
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

// A play tick armed for a moment: the timer goes off a little early and the
// rest is waited out, so the tick must never come before the clock reads the
// moment, near or far, and a later tick follows as with StartTimer. The test
// thread looks for the tick without pausing, so it sees it as it is posted.
TEST(Win32Services, ATimerArmedForAMomentNeverTicksBeforeIt) {
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    {
        Win32Services services(window);
        services.SetFineTiming(true);
        for (const std::int32_t ahead : {1, 2, 3, 7, 12, 40}) {
            const std::uint32_t due = services.TickCount() + static_cast<std::uint32_t>(ahead);
            services.StartTimerAt(120, due);
            MSG msg;
            bool ticked = false;
            std::uint32_t seenAt = 0;
            const DWORD start = ::GetTickCount();
            while (!ticked && ::GetTickCount() - start < 5000) {
                if (::PeekMessageW(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE) && msg.wParam == 120) {
                    seenAt = services.TickCount();
                    ticked = true;
                }
            }
            ASSERT_TRUE(ticked) << ahead << " ms ahead";
            EXPECT_GE(static_cast<std::int32_t>(seenAt - due), 0) << ahead << " ms ahead";
            EXPECT_EQ(TimerTicks(window, 120, 1, 5000), 1) << "the next tick, " << ahead << " ms ahead";
            services.StopTimer(120);
            TimerTicks(window, 120, 1000, 30); // what was posted before the stop
        }
        // Waited out on the calling thread: never returns before the moment,
        // and at once for a moment already reached.
        for (const std::int32_t ahead : {-5, 0, 1, 2, 3}) {
            const std::uint32_t due = ::timeGetTime() + static_cast<std::uint32_t>(ahead);
            Win32Services::WaitForTick(due);
            EXPECT_GE(static_cast<std::int32_t>(::timeGetTime() - due), 0) << ahead << " ms ahead";
        }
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

// A drag's points go out through SendInput as absolute moves over the
// virtual desktop, 0 to 65535 from its first pixel to its last (Microsoft's
// documentation of MOUSEINPUT with MOUSEEVENTF_VIRTUALDESK): each pixel gets
// the middle of its span, which lands on it whether the system truncates
// (Wine: value * size / 65536) or rounds on the scale of size - 1. A desktop
// may begin left of or above the primary screen, at negative coordinates;
// points outside it go to its edge.
TEST(Win32Services, DragPointsMapOntoTheVirtualDesktopEdgeToEdge) {
    struct Case {
        int pixel, origin, size;
    } cases[] = {{0, 0, 1920},      {1919, 0, 1920},     {960, 0, 1920},   {1, 0, 1920},
                 {1918, 0, 1920},   {0, 0, 768},         {1, 0, 768},      {767, 0, 768},
                 {-1280, -1280, 3200}, {1919, -1280, 3200}, {0, -1280, 3200}, {-1, -1280, 3200},
                 {-1, -1, 2},       {0, -1, 2},          {7, 0, 65536},    {65535, 0, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixel) + " on " + std::to_string(c.origin) + "+" +
                     std::to_string(c.size));
        const long long value = Win32Services::NormalizedCoordinate(c.pixel, c.origin, c.size);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 65535);
        const long long offset = c.pixel - c.origin;
        EXPECT_EQ(value * c.size / 65536, offset) << "truncated";
        EXPECT_EQ((value * (c.size - 1) * 2 + 65535) / (2 * 65535), offset) << "rounded";
    }
    EXPECT_EQ(Win32Services::NormalizedCoordinate(-5000, -1280, 3200), 
              Win32Services::NormalizedCoordinate(-1280, -1280, 3200));
    EXPECT_EQ(Win32Services::NormalizedCoordinate(5000, 0, 1920),
              Win32Services::NormalizedCoordinate(1919, 0, 1920));
    EXPECT_EQ(Win32Services::NormalizedCoordinate(3, 0, 1), 0);
}

// What Wine's screen shows: a move to a pixel puts the cursor on it, and it
// is input that the idle tick's question notices once.
TEST(Win32Services, AMoveAsInputLandsOnThePixelAndCountsAsInput) {
    Win32Services services;
    services.InputSinceLastCheck();
    const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int right = left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN) - 1;
    const int bottom = top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN) - 1;
    for (const Point p : {Point{left, top}, Point{right, bottom}, Point{left + 1, top + 1},
                          Point{right - 1, bottom - 1}, Point{(left + right) / 2, (top + bottom) / 3},
                          Point{left + 101, top + 57}}) {
        ::Sleep(20); // GetLastInputInfo counts in milliseconds
        services.SendMouseMove(p);
        EXPECT_EQ(services.CursorPos(), p) << p.x << "," << p.y;
        EXPECT_TRUE(services.InputSinceLastCheck());
        EXPECT_FALSE(services.InputSinceLastCheck());
    }
}

// Dispatches this thread's messages for `ms`, moving the cursor every 40 ms if
// `moving`, and counts the ticks of `id` that reach the window procedure:
// WM_TIMER with no timer procedure, as the engine's timers' ticks come.
int TicksForTheWindow(Win32Services& services, HWND window, UINT_PTR id, DWORD ms, bool moving) {
    int ticks = 0;
    const DWORD start = ::GetTickCount();
    DWORD lastMove = start;
    int step = 0;
    MSG msg;
    while (::GetTickCount() - start < ms) {
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == window && msg.message == WM_TIMER && msg.wParam == id &&
                msg.lParam == 0)
                ++ticks;
            ::DispatchMessageW(&msg);
        }
        if (moving && ::GetTickCount() - lastMove >= 40) {
            lastMove = ::GetTickCount();
            services.SendMouseMove({200 + (++step % 7), 150});
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return ticks;
}

// A request for a tick at input: the watch delivers one tick at the first
// input that InputSinceLastCheck has not yet reported, earlier or later than
// the request, however much input follows; a request taken back, or one that
// no input answers, delivers none. The tick leaves the input to the idle
// tick's own question, which brings the busy pace.
TEST(Win32Services, ARequestForATickAtInputDeliversOneTickAtTheFirstInput) {
    constexpr unsigned kInputTick = 60;
    struct Case {
        const char* what;
        bool inputBefore;  // between the last question and the request
        bool withdrawn;    // taken back right after it was made
        bool inputMeanwhile;
        int ticks;
    } cases[] = {
        {"input already there", true, false, true, 1},
        {"input after the request", false, false, true, 1},
        {"no input", false, false, false, 0},
        {"request taken back", true, true, true, 0},
    };
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Win32Services services(window);
        services.InputSinceLastCheck();
        if (c.inputBefore) {
            ::Sleep(20); // GetLastInputInfo counts in milliseconds
            services.SendMouseMove({300, 200});
        }
        services.TickOnInput(kInputTick, true);
        services.TickOnInput(kInputTick, true); // asked again: still one request
        if (c.withdrawn)
            services.TickOnInput(kInputTick, false);
        EXPECT_EQ(TicksForTheWindow(services, window, kInputTick, 800, c.inputMeanwhile), c.ticks);
        if (c.ticks > 0) {
            EXPECT_TRUE(services.InputSinceLastCheck()) << "the tick took the idle tick's input";
        }
    }
    ::DestroyWindow(window);
}

// While input is watched, the hooks hand over every key and button event
// with the time it happened, the user's (no marker) and not Loopdeck's own;
// a left or right Shift also as Shift. Not watched, they hand over nothing.
TEST(Win32Services, WatchedKeysAndButtonsComeWithTheirTimes) {
    auto send = [](bool key, WORD what, bool down) {
        INPUT input{};
        if (key) {
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = what;
            input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        } else {
            input.type = INPUT_MOUSE;
            input.mi.dwFlags = what;
        }
        ASSERT_EQ(::SendInput(1, &input, sizeof input), 1u);
    };
    Win32Services services;
    services.WatchInputEvents(true);
    services.SendKeyDown(66); // Loopdeck's own: not seen
    services.SendKeyUp(66);
    send(true, 'A', true);
    ::Sleep(40);
    send(true, 'A', false);
    send(true, VK_LSHIFT, true);
    send(true, VK_LSHIFT, false);
    send(false, MOUSEEVENTF_RIGHTDOWN, true);
    ::Sleep(30);
    send(false, MOUSEEVENTF_RIGHTUP, false);
    std::vector<KeyEvent> seen;
    const DWORD start = ::GetTickCount();
    while (seen.size() < 8 && ::GetTickCount() - start < 2000) {
        for (KeyEvent event; services.TakeKeyEvent(event);)
            seen.push_back(event);
        ::Sleep(5);
    }
    const std::uint32_t now = services.TickCount();
    services.WatchInputEvents(false);
    ASSERT_EQ(seen.size(), 8u);
    const std::pair<int, bool> expected[] = {{65, true},   {65, false},  {VK_LSHIFT, true},
                                             {VK_SHIFT, true}, {VK_LSHIFT, false},
                                             {VK_SHIFT, false}, {2, true}, {2, false}};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].code, expected[i].first);
        EXPECT_EQ(seen[i].down, expected[i].second);
        EXPECT_GE(static_cast<std::int32_t>(now - seen[i].tick), 0);
    }
    EXPECT_GE(seen[1].tick - seen[0].tick, 35u);
    EXPECT_LT(seen[1].tick - seen[0].tick, 100u);
    EXPECT_GE(seen[7].tick - seen[6].tick, 25u);

    send(true, 'A', true); // not watched any more
    send(true, 'A', false);
    KeyEvent event;
    EXPECT_FALSE(services.TakeKeyEvent(event));
}

// A stand-in for SendInput that keeps what it is given and takes the first
// `takes` events of each call.
struct SendInputLog {
    static inline std::vector<INPUT> given;
    static inline UINT takes = 1;
    static UINT WINAPI Send(UINT count, LPINPUT inputs, int size) {
        EXPECT_EQ(size, static_cast<int>(sizeof(INPUT)));
        given.insert(given.end(), inputs, inputs + count);
        return count < takes ? count : takes;
    }
};

// Each send is one event, the same that keybd_event and mouse_event made
// (scan code 0, no extra information, the system's time), and answers
// whether the system took it: a stand-in that takes fewer events than it is
// given makes every kind of send report false.
TEST(Win32Services, SendsGoThroughSendInputAndReportARefusal) {
    struct Case {
        const char* what;
        std::function<bool(Win32Services&)> send;
        DWORD type;
        WORD vk;         // keyboard
        DWORD flags;     // the keyboard's or the mouse's
        LONG dx, dy;     // mouse: the button's point, or the move's place on 0 to 65535
    };
    const LONG midX = Win32Services::NormalizedCoordinate(
        5, ::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
    const LONG midY = Win32Services::NormalizedCoordinate(
        7, ::GetSystemMetrics(SM_YVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
    const Case cases[] = {
        {"key down", [](Win32Services& s) { return s.SendKeyDown(65); }, INPUT_KEYBOARD, 65, 0, 0,
         0},
        {"key up", [](Win32Services& s) { return s.SendKeyUp(145); }, INPUT_KEYBOARD, 145,
         KEYEVENTF_KEYUP, 0, 0},
        {"button", [](Win32Services& s) { return s.SendMouseButton(kMouseRightUp, {40, 30}); },
         INPUT_MOUSE, 0, MOUSEEVENTF_RIGHTUP, 40, 30},
        {"move", [](Win32Services& s) { return s.SendMouseMove({5, 7}); }, INPUT_MOUSE, 0,
         MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK, midX, midY},
    };
    Win32Services services;
    services.SetSendInput(&SendInputLog::Send);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const UINT takes : {1u, 0u}) {
            SendInputLog::given.clear();
            SendInputLog::takes = takes;
            EXPECT_EQ(c.send(services), takes == 1);
            ASSERT_EQ(SendInputLog::given.size(), 1u);
            const INPUT& in = SendInputLog::given[0];
            EXPECT_EQ(in.type, c.type);
            if (c.type == INPUT_KEYBOARD) {
                EXPECT_EQ(in.ki.wVk, c.vk);
                EXPECT_EQ(in.ki.wScan, 0);
                EXPECT_EQ(in.ki.dwFlags, c.flags);
                EXPECT_EQ(in.ki.time, 0u);
                EXPECT_EQ(in.ki.dwExtraInfo, kLoopdeckInputMarker) << "Loopdeck's own input is marked";
            } else {
                EXPECT_EQ(in.mi.dwFlags, c.flags);
                EXPECT_EQ(in.mi.dx, c.dx);
                EXPECT_EQ(in.mi.dy, c.dy);
                EXPECT_EQ(in.mi.mouseData, 0u);
                EXPECT_EQ(in.mi.time, 0u);
                EXPECT_EQ(in.mi.dwExtraInfo, kLoopdeckInputMarker);
            }
        }
    }
}

} // namespace
} // namespace loopdeck
