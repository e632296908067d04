/*
 * Pairs each change in the key state with the time of its event, from one list searched oldest
 * first.
 */
#include "engine/event_times.h"

#include <algorithm>

namespace loopdeck {

void CEventTimes::Add(const KeyEvent& event) {
    if (event.code != 0)
        m_waiting.push_back(event);
}

std::optional<std::uint32_t> CEventTimes::Take(KeyCode code, bool down, std::uint32_t now) {
    const auto match = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const KeyEvent& e) {
        return e.code == code && e.down == down;
    });
    if (match == m_waiting.end())
        return std::nullopt;
    const std::uint32_t tick = match->tick;
    auto lastGone = match;
    for (auto it = std::next(match); it != m_waiting.end(); ++it) {
        // The signed difference survives the tick count's wrap: now 5 and tick 0xFFFFFFFB give 10,
        // so that event has happened.
        if (static_cast<std::int32_t>(now - it->tick) < 0)
            break;
        if (it->code == code && it->down == down)
            lastGone = it;
    }
    const auto end = std::next(lastGone);
    // Other codes keep their events and order. Taking a press from down, up, down, up of one code
    // leaves the last up for its own Take.
    m_waiting.erase(std::remove_if(m_waiting.begin(), end,
                                   [code](const KeyEvent& e) { return e.code == code; }),
                    end);
    return tick;
}

void CEventTimes::Expire(std::uint32_t now) {
    // An event exactly kKeepMs old stays, as does one later than `now`, whose difference is
    // negative.
    std::erase_if(m_waiting, [now](const KeyEvent& e) {
        return static_cast<std::int32_t>(now - e.tick) > kKeepMs;
    });
}

} // namespace loopdeck
