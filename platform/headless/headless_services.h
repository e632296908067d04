// Services for running the engine without a desktop, as the command-line
// worksheet tool does: no key is ever down, nothing is synthesised, timers and
// beeps do nothing, and the clock is the process's monotonic clock.
#pragma once

#include "platform/services.h"

namespace loopdeck {

class HeadlessServices final : public IServices {
public:
    std::uint16_t KeyState(KeyCode) override { return 0; }
    Point CursorPos() override { return m_cursor; }
    void MoveCursor(Point at) override { m_cursor = at; }
    void SendMouseButton(std::uint32_t, Point) override {}
    void SendKeyDown(KeyCode) override {}
    void SendKeyUp(KeyCode) override {}
    std::uint32_t TickCount() override;
    void StartTimer(unsigned, std::uint32_t) override {}
    void StopTimer(unsigned) override {}
    void PlayBeep(Beep) override {}
    void SetFineTiming(bool) override {}
    void PauseBetweenPolls() override;

private:
    Point m_cursor{};
};

} // namespace loopdeck
