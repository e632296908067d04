#include "platform/win32/win32_services.h"

#include <mmsystem.h>

namespace loopdeck {

// The engine's key codes, flags and beeps go to Windows as they are.
static_assert(kLeftButton == VK_LBUTTON && kRightButton == VK_RBUTTON &&
              kMiddleButton == VK_MBUTTON);
static_assert(kMouseLeftDown == MOUSEEVENTF_LEFTDOWN && kMouseLeftUp == MOUSEEVENTF_LEFTUP);
static_assert(kMouseRightDown == MOUSEEVENTF_RIGHTDOWN && kMouseRightUp == MOUSEEVENTF_RIGHTUP);
static_assert(kMouseMiddleDown == MOUSEEVENTF_MIDDLEDOWN && kMouseMiddleUp == MOUSEEVENTF_MIDDLEUP);
static_assert(static_cast<UINT>(Beep::Ok) == MB_OK &&
              static_cast<UINT>(Beep::IconError) == MB_ICONERROR &&
              static_cast<UINT>(Beep::IconQuestion) == MB_ICONQUESTION);

namespace {

// mingw-w64's headers lag the Windows SDK, and with _WIN32_WINNT at Windows 7
// they hide these; the values are the SDK's.
#ifndef PROCESS_POWER_THROTTLING_CURRENT_VERSION
#define PROCESS_POWER_THROTTLING_CURRENT_VERSION 1
#endif
#ifndef PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION
#define PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION 0x4
#endif
constexpr int kProcessPowerThrottling = 4; // PROCESS_INFORMATION_CLASS ProcessPowerThrottling

struct PowerThrottlingState {
    ULONG Version;
    ULONG ControlMask;
    ULONG StateMask;
};

using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);

// From Windows 11 on, a process whose windows are all minimized or hidden
// (Loopdeck's usual state while it plays) has its timer resolution request
// ignored unless it opts out of that throttling. SetProcessInformation exists
// from Windows 8 on and knows this class from Windows 11 on; elsewhere the
// call is missing or fails, and there is nothing to opt out of.
void KeepTimerResolutionWhenHidden() {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return;
    const auto setInformation = reinterpret_cast<SetProcessInformationFn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetProcessInformation")));
    if (setInformation == nullptr)
        return;
    // Control the flag and leave its state clear: always honour the request.
    PowerThrottlingState state{PROCESS_POWER_THROTTLING_CURRENT_VERSION,
                               PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION, 0};
    setInformation(::GetCurrentProcess(), kProcessPowerThrottling, &state, sizeof state);
}

} // namespace

Win32Services::~Win32Services() {
    EndInputWatch();
    StopQueueTimer();
    if (m_fineTiming)
        ::timeEndPeriod(1);
}

std::uint16_t Win32Services::KeyState(KeyCode code) {
    return static_cast<std::uint16_t>(::GetAsyncKeyState(code));
}

Point Win32Services::CursorPos() {
    // On failure (a secure desktop, say) the point keeps its zero value; the
    // engine records whatever position it is given.
    POINT pt{};
    ::GetCursorPos(&pt);
    return {pt.x, pt.y};
}

void Win32Services::MoveCursor(Point at) {
    ::SetCursorPos(at.x, at.y);
}

bool Win32Services::Send(INPUT& input) {
    // Loopdeck's marker goes with every event, so that its own input is
    // never recorded; the time is the system's. Blocked input sets no error
    // code (so documented): the count alone tells.
    if (input.type == INPUT_MOUSE)
        input.mi.dwExtraInfo = kLoopdeckInputMarker;
    else if (input.type == INPUT_KEYBOARD)
        input.ki.dwExtraInfo = kLoopdeckInputMarker;
    return m_sendInput(1, &input, sizeof input) == 1;
}

bool Win32Services::SendMouseButton(std::uint32_t buttonFlag, Point at) {
    // Neither MOUSEEVENTF_MOVE nor MOUSEEVENTF_ABSOLUTE is set, so the
    // coordinates move nothing: the cursor was placed by MoveCursor.
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = at.x;
    input.mi.dy = at.y;
    input.mi.dwFlags = buttonFlag;
    return Send(input);
}

LONG Win32Services::NormalizedCoordinate(int pixel, int origin, int size) {
    // Microsoft documents the absolute coordinates of SendInput's MOUSEINPUT
    // as 0 to 65535 over the whole virtual desktop with
    // MOUSEEVENTF_VIRTUALDESK, (0, 0) its upper-left corner and (65535, 65535)
    // its lower-right, without saying how a value is rounded to a pixel.
    // Wine truncates (value * size / 65536), so a pixel's own value, its
    // offset * 65535 / (size - 1), can land one pixel short of it. The centre
    // of the pixel's span of values lands on it whether the system truncates
    // or rounds on the scale of size - 1.
    if (size <= 1)
        return 0;
    long long offset = static_cast<long long>(pixel) - origin;
    if (offset < 0)
        offset = 0;
    if (offset > size - 1)
        offset = size - 1;
    const long long value = ((2 * offset + 1) * 65536) / (2LL * size);
    return static_cast<LONG>(value > 65535 ? 65535 : value);
}

namespace {

#ifndef MOUSEEVENTF_HWHEEL
#define MOUSEEVENTF_HWHEEL 0x01000
#endif

// A mouse input that moves the pointer to `to`, absolute over the whole
// virtual desktop, carrying Loopdeck's marker.
INPUT AbsoluteMouseInput(Point to) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = Win32Services::NormalizedCoordinate(to.x, ::GetSystemMetrics(SM_XVIRTUALSCREEN),
                                                      ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
    input.mi.dy = Win32Services::NormalizedCoordinate(to.y, ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                                                      ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    input.mi.dwExtraInfo = kLoopdeckInputMarker;
    return input;
}

} // namespace

bool Win32Services::SendMouseMove(Point to) {
    // Through SendInput, unlike SetCursorPos: the window under the pointer
    // receives WM_MOUSEMOVE as input, with the flags of the buttons held down,
    // and a program that drags on those messages follows.
    INPUT input = AbsoluteMouseInput(to);
    return Send(input);
}

bool Win32Services::SendMouseWheel(bool horizontal, std::int32_t amount, Point at) {
    // The move and the turn in one input: the turn goes to the window at the
    // recorded place.
    INPUT input = AbsoluteMouseInput(at);
    input.mi.dwFlags |= horizontal ? MOUSEEVENTF_HWHEEL : MOUSEEVENTF_WHEEL;
    input.mi.mouseData = static_cast<DWORD>(amount);
    return Send(input);
}

void Win32Services::WatchInputEvents(bool on) {
    if (on)
        m_hook.Start();
    else
        m_hook.Stop();
}

bool Win32Services::TakeWheelTurn(WheelTurn& turn) {
    return m_hook.TakeWheelTurn(turn);
}

bool Win32Services::InputSinceLastCheck() {
    // The time of the session's last input event, the user's or synthesised.
    // Microsoft's documentation of GetLastInputInfo warns that the time need
    // not grow from one event to the next (SendInput brings its own), so any
    // change counts.
    LASTINPUTINFO info{sizeof info, 0};
    if (!::GetLastInputInfo(&info))
        return true; // not known: looking often costs less than missing a hotkey
    return m_lastInputTime.exchange(info.dwTime) != info.dwTime;
}

// What InputSinceLastCheck would answer now, without moving its mark: the
// tick that the watch posts runs the idle tick, whose own question must
// still find the input and bring the busy pace.
bool Win32Services::InputPending() const {
    LASTINPUTINFO info{sizeof info, 0};
    return !::GetLastInputInfo(&info) || info.dwTime != m_lastInputTime;
}

void Win32Services::SetTimerWindow(HWND window) {
    if (window != m_window)
        m_inputTickId.store(0); // a standing request's tick was for the old window
    m_window = window;
}

// The watch runs on a thread of its own rather than on a window timer: each
// tick of a window timer wakes the window's whole message loop, which under
// Wine is a round of server requests and X event processing; at 20 checks a
// second that doubled what Idle costs there, where the thread's Sleep costs
// no request and the check one. It asks only while a request stands and waits
// on its event otherwise, so neither the busy pace, Recording nor Playing
// wakes it. GetLastInputInfo answers for the session, from any thread.
void Win32Services::TickOnInput(unsigned id, bool on) {
    if (!on) {
        m_inputTickId.compare_exchange_strong(id, 0);
        return;
    }
    if (m_window == nullptr || id == 0)
        return; // no window for the tick to reach; the timers find the input
    if (!m_watchThread) {
        m_watchWake.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (!m_watchWake)
            return;
        // It calls little more than Sleep and GetLastInputInfo: a small stack.
        m_watchThread.Reset(::CreateThread(nullptr, 64 * 1024, &Win32Services::WatchForInput,
                                           this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        if (!m_watchThread) {
            m_watchWake.Reset();
            return;
        }
    }
    m_inputTickWindow.store(m_window);
    // Asked again while it stands, the request goes on as it was.
    if (m_inputTickId.exchange(id) == 0)
        ::SetEvent(m_watchWake.Get());
}

DWORD WINAPI Win32Services::WatchForInput(LPVOID context) {
    auto* self = static_cast<Win32Services*>(context);
    while (!self->m_watchEnding.load()) {
        if (self->m_inputTickId.load() == 0) {
            ::WaitForSingleObject(self->m_watchWake.Get(), INFINITE);
            continue;
        }
        ::Sleep(kInputWatchMs);
        if (!self->InputPending())
            continue;
        // One request, one tick. A request taken back at this moment may
        // still bring its tick; the engine lets a tick it no longer wants pass.
        const unsigned id = self->m_inputTickId.exchange(0);
        // Posted like the timer queue's ticks (lParam 0: no timer procedure),
        // it reaches the window procedure and the engine as a tick of `id`.
        if (id != 0)
            ::PostMessageW(self->m_inputTickWindow.load(), WM_TIMER, id, 0);
    }
    return 0;
}

// The thread reads the services' members and waits on the event: it ends
// before either handle closes.
void Win32Services::EndInputWatch() {
    if (!m_watchThread)
        return;
    m_watchEnding.store(true);
    ::SetEvent(m_watchWake.Get());
    ::WaitForSingleObject(m_watchThread.Get(), INFINITE); // within one pause of the watch
    m_watchThread.Reset();
    m_watchWake.Reset();
}

namespace {

INPUT KeyInput(KeyCode code, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    input.ki.wScan = 0;
    input.ki.dwFlags = flags;
    return input;
}

} // namespace

bool Win32Services::SendKeyDown(KeyCode code) {
    INPUT input = KeyInput(code, 0);
    return Send(input);
}

bool Win32Services::SendKeyUp(KeyCode code) {
    INPUT input = KeyInput(code, KEYEVENTF_KEYUP);
    return Send(input);
}

// GetTickCount advances in steps of the clock interrupt (10 to 16 ms) whatever
// the timer resolution; timeGetTime counts the same milliseconds in steps of
// the resolution, 1 ms while fine timing is on.
std::uint32_t Win32Services::TickCount() {
    return ::timeGetTime();
}

void Win32Services::PlayBeep(Beep kind) {
    ::MessageBeep(static_cast<UINT>(kind));
}

namespace {

// Long enough to leave the processor to others, short next to a key press;
// the key state's pressed-since bit keeps a quicker tap for the next poll.
constexpr DWORD kPauseMs = 5;

// Paint messages handled in one pause at most: a window that never validates
// its update region would otherwise keep the pause from ending.
constexpr int kPaintsPerPause = 16;

} // namespace

void Win32Services::PauseBetweenPolls() {
    // A window whose thread has not called PeekMessage for five seconds is
    // taken for hung (IsHungAppWindow): Windows ghosts it as "Not Responding"
    // and may offer to end the program. Other programs' sent messages (a
    // broadcast, an accessibility tool) would wait on the thread as well.
    // So the pause waits on the queue, answers sent messages and paints, and
    // leaves input, timers and posted commands queued: handled now, they
    // would run the engine again from inside one of its own waits.
    struct Pausing {
        bool& flag;
        const bool outer = flag;
        explicit Pausing(bool& f) : flag(f) { flag = true; }
        ~Pausing() { flag = outer; }
    } pausing(m_pausing);
    ::MsgWaitForMultipleObjectsEx(0, nullptr, kPauseMs, QS_SENDMESSAGE | QS_PAINT, 0);
    MSG msg;
    // With only PM_QS_SENDMESSAGE no posted message qualifies; the call
    // delivers the pending sent messages on its way.
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    for (int i = 0; i < kPaintsPerPause; ++i) {
        if (!::PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE | PM_QS_PAINT))
            break;
        ::DispatchMessageW(&msg);
    }
    if (m_pauseMessage != 0 &&
        ::PeekMessageW(&msg, nullptr, m_pauseMessage, m_pauseMessage, PM_REMOVE))
        ::DispatchMessageW(&msg);
}

// The default resolution (15.6 ms) rounds every timer and sleep up to its
// next multiple, and a recording's delays come out in the same steps. Raising
// it costs power system-wide on older Windows, so it is raised only while the
// engine records or plays, and lowered again on every way out.
void Win32Services::SetFineTiming(bool on) {
    if (on == m_fineTiming)
        return;
    m_fineTiming = on;
    if (on) {
        if (!m_throttlingOptOutTried) {
            m_throttlingOptOutTried = true;
            KeepTimerResolutionWhenHidden();
        }
        ::timeBeginPeriod(1);
    } else {
        ::timeEndPeriod(1);
    }
}

} // namespace loopdeck
