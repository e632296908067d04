#include "platform/win32/win32_services.h"

namespace loopdeck {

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

void Win32Services::SendMouseButton(std::uint32_t buttonFlag, Point at) {
    // Neither MOUSEEVENTF_MOVE nor MOUSEEVENTF_ABSOLUTE is set, so the
    // coordinates move nothing: the cursor was placed by MoveCursor.
    ::mouse_event(buttonFlag, static_cast<DWORD>(at.x), static_cast<DWORD>(at.y), 0, 0);
}

void Win32Services::SendKey(KeyCode code, bool release) {
    ::keybd_event(code, 0, release ? KEYEVENTF_KEYUP : 0, 0);
}

std::uint32_t Win32Services::TickCount() {
    return ::GetTickCount();
}

void Win32Services::StartTimer(unsigned id, std::uint32_t intervalMs) {
    ::SetTimer(m_window, id, intervalMs, nullptr);
}

void Win32Services::StopTimer(unsigned id) {
    ::KillTimer(m_window, id);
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

} // namespace loopdeck
