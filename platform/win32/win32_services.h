// The services on Win32: the asynchronous key state, the cursor, synthesised
// input through keybd_event and mouse_event, the tick count, the timers of one
// window and MessageBeep.
#pragma once

#include <windows.h>

#include "platform/services.h"

namespace loopdeck {

class Win32Services final : public IServices {
public:
    explicit Win32Services(HWND timerWindow = nullptr) : m_window(timerWindow) {}
    void SetTimerWindow(HWND window) { m_window = window; }

    std::uint16_t KeyState(KeyCode code) override;
    Point CursorPos() override;
    void MoveCursor(Point at) override;
    void SendMouseButton(std::uint32_t buttonFlag, Point at) override;
    void SendKey(KeyCode code, bool release) override;
    std::uint32_t TickCount() override;
    void StartTimer(unsigned id, std::uint32_t intervalMs) override;
    void StopTimer(unsigned id) override;
    void PlayBeep(Beep kind) override;
    void PauseBetweenPolls() override;

private:
    HWND m_window;
};

} // namespace loopdeck
