// The play tick: one event of the current macro per tick, cyclically.
#include <algorithm>

#include "engine/macro_engine.h"

namespace loopdeck {

namespace {

std::uint32_t ButtonFlag(KeyCode code, bool down) {
    switch (code) {
    case kLeftButton:
        return down ? kMouseLeftDown : kMouseLeftUp;
    case kRightButton:
        return down ? kMouseRightDown : kMouseRightUp;
    default:
        return down ? kMouseMiddleDown : kMouseMiddleUp;
    }
}

} // namespace

void CMacroEngine::PlayTick() {
    // One-shot: re-armed below with this event's delay.
    m_services.StopTimer(TIMER_PLAY);
    if (!m_pCurMacro || m_pCurMacro->m_events.empty())
        return;

    const auto& events = m_pCurMacro->m_events;
    if (m_posPlay >= events.size())
        m_posPlay = 0;
    const MACROEVENT event = events[m_posPlay];
    m_posPlay = m_posPlay + 1 < events.size() ? m_posPlay + 1 : 0;

    // Kept before the event goes out, so a stop always knows what is down. One
    // release cancels every earlier press of its code (a drag's repeated presses).
    if (event.bDown)
        m_pressedKeys.push_back(event.bVk);
    else
        std::erase(m_pressedKeys, event.bVk);

    if (IsMouseButton(event.bVk)) {
        const Point at{event.nX, event.nY};
        m_services.MoveCursor(at);
        m_services.SendMouseButton(ButtonFlag(event.bVk, event.bDown != 0), at);
    } else {
        m_services.SendKey(event.bVk, event.bDown == 0);
    }

    m_services.StartTimer(TIMER_PLAY, event.dwDelay);
}

} // namespace loopdeck
