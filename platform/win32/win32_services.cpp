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

void Win32Services::MoveCursor(Point at) { ::SetCursorPos(at.x, at.y); }

void Win32Services::SendMouseButton(std::uint32_t buttonFlag, Point at) {
    // Neither MOUSEEVENTF_MOVE nor MOUSEEVENTF_ABSOLUTE is set, so the
    // coordinates move nothing: the cursor was placed by MoveCursor.
    ::mouse_event(buttonFlag, static_cast<DWORD>(at.x), static_cast<DWORD>(at.y), 0, 0);
}

void Win32Services::SendKey(KeyCode code, bool release) {
    ::keybd_event(code, 0, release ? KEYEVENTF_KEYUP : 0, 0);
}

std::uint32_t Win32Services::TickCount() { return ::GetTickCount(); }

void Win32Services::StartTimer(unsigned id, std::uint32_t intervalMs) {
    ::SetTimer(m_window, id, intervalMs, nullptr);
}

void Win32Services::StopTimer(unsigned id) { ::KillTimer(m_window, id); }

void Win32Services::PlayBeep(Beep kind) { ::MessageBeep(static_cast<UINT>(kind)); }

void Win32Services::PauseBetweenPolls() { ::Sleep(2); }

} // namespace loopdeck
