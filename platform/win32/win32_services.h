// The services on Win32: the asynchronous key state, the cursor, synthesised
// input through keybd_event and mouse_event, the tick count, the timers of one
// window and MessageBeep.
#pragma once

#include <windows.h>

#include "platform/services.h"

namespace loopdeck {

class Win32Services : public IServices {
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

    // True while a pause between two polls answers sent messages and paints:
    // whatever reaches a window procedure then arrived in the middle of an
    // engine call and must not run the engine again.
    bool IsPausing() const { return m_pausing; }

    // A posted message that the pauses dispatch as well (0 for none), for a
    // message whose handler never touches the engine.
    void SetMessageForPauses(UINT message) { m_pauseMessage = message; }

private:
    HWND m_window;
    bool m_pausing = false;
    UINT m_pauseMessage = 0;
};

} // namespace loopdeck
