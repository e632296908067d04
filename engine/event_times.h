// The times of the key and button events that the platform saw happen, for
// the recorder. The record tick decides from the key state what is
// recorded; each press or release it logs takes the time of the matching
// event seen (the same code, the same direction, the earliest not yet
// matched), and keeps the tick's time when none matches (the platform saw
// nothing: a remote session, a window of higher rank in front).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/services.h"

namespace loopdeck {

class CEventTimes {
public:
    // How long an event nothing matched waits for the key state to show it;
    // the key state may lag the events by tens of milliseconds (Wine).
    static constexpr std::int32_t kKeepMs = 250;

    // Nothing waits any more: the watch begins, a pause, Defining.
    void Drop() { m_waiting.clear(); }
    // An event seen, in the order seen.
    void Add(const KeyEvent& event);
    // The time of the earliest waiting event of `code` in this direction,
    // taken out of the waiting ones; nothing when none waits. The key state
    // shows each code's changes in their order, so what waits before it of
    // that code can no longer be matched. What follows it of that code and
    // had happened by `now` goes too, up to its last event in this
    // direction: the key state showed it all as this one change (a key's
    // repeated press, a release and a press again between two looks).
    std::optional<std::uint32_t> Take(KeyCode code, bool down, std::uint32_t now);
    // Events that have waited longer than kKeepMs by `now` go: the key state
    // never showed them (a key beyond the five slots, the setup key's press).
    void Expire(std::uint32_t now);

    std::size_t Waiting() const { return m_waiting.size(); }

private:
    std::vector<KeyEvent> m_waiting; // in the order seen
};

} // namespace loopdeck
