// The times of a macro's events, between the worksheet's lines and the
// engine's delays.
//
// In memory every event waits its delay before the next one, whatever kind
// either is. In a worksheet a key or button line waits until the next key or
// button line (after the last one, until the first of the next cycle), as
// Loopdeck always wrote it, so that a version that skips pointer lines still
// plays the keys and clicks on time. A pointer line (a move or a wheel turn)
// carries its own offset instead: how long before the next key or button
// line it comes (after the last one, before the first of the next cycle; in
// a macro without any, before the end of the cycle). Trimming pointer lines
// by hand therefore moves nothing else.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "worksheet/worksheet_data.h"

namespace loopdeck::worksheet {

// Builds a macro's delays from its lines, one event at a time, as they are
// read. Until the first pointer line nothing is done: a key line's wait is
// its delay. Times are counted from the first key or button line, so a
// pointer line before it stands at a negative time.
class CTimelineBuilder {
public:
    // What happened to a line's time.
    enum class Fit {
        AsWritten,
        // Its offset put it before the line above it: it follows that line at once.
        AfterLineAbove,
    };

    // Appends `e`, whose dwDelay holds the line's fifth field.
    Fit Add(std::vector<MacroEvent>& events, const MacroEvent& e) {
        if (!m_active) {
            if (IsKeyEvent(e)) {
                events.push_back(e);
                return Fit::AsWritten;
            }
            Activate(events);
        }
        Fit fit = Fit::AsWritten;
        std::int64_t at = IsKeyEvent(e) ? m_next : m_next - std::int64_t{e.dwDelay};
        if (!events.empty() && at < m_last) {
            at = m_last;
            fit = Fit::AfterLineAbove;
        }
        if (events.empty())
            m_first = at;
        else
            events.back().dwDelay = static_cast<std::uint32_t>(at - m_last);
        events.push_back(e);
        if (IsKeyEvent(e)) {
            m_next = at + std::int64_t{e.dwDelay};
            m_hasKey = true;
        } else {
            events.back().dwDelay = 0; // set by the next event, or at the end
        }
        m_last = at;
        return fit;
    }

    // The macro's lines are all read: the last event waits until the next
    // cycle's first. False when the pointer lines at its start reach back
    // past its last line: the cycle then begins right after that line.
    bool Finish(std::vector<MacroEvent>& events) {
        const bool active = m_active;
        const std::int64_t end = m_hasKey ? m_first + m_next : 0;
        const std::int64_t last = m_last;
        *this = CTimelineBuilder();
        if (!active || events.empty())
            return true;
        events.back().dwDelay = static_cast<std::uint32_t>(std::max<std::int64_t>(end - last, 0));
        return end >= last;
    }

private:
    // The events so far are key and button events: their times follow from
    // their delays.
    void Activate(const std::vector<MacroEvent>& events) {
        m_active = true;
        m_hasKey = !events.empty();
        for (const MacroEvent& e : events)
            m_next += e.dwDelay;
        m_last = events.empty() ? 0 : m_next - events.back().dwDelay;
    }

    bool m_active = false;
    bool m_hasKey = false;
    std::int64_t m_next = 0;  // when the next key or button line is due
    std::int64_t m_last = 0;  // the last event's time
    std::int64_t m_first = 0; // the first event's time
};

// The fifth fields of a macro's lines from its delays: a key or button line's
// wait until the next one, a pointer line's offset before it. Values past
// 32 bits are cut to 4294967295. Events that no line can carry are skipped,
// their time left in the wait around them.
inline std::vector<std::uint32_t> LineTimes(const std::vector<MacroEvent>& events) {
    const std::size_t n = events.size();
    std::vector<std::uint64_t> at(n);
    std::uint64_t t = 0;
    for (std::size_t i = 0; i < n; ++i) {
        at[i] = t;
        t += events[i].dwDelay;
    }
    const std::uint64_t cycle = t;
    std::vector<std::uint32_t> fields(n, 0);
    // Walking backwards, the next key event's time is known at every event:
    // after the last one it is the first one's in the next cycle, and in a
    // macro without any, the next cycle's start.
    std::uint64_t nextKey = cycle;
    for (std::size_t i = 0; i < n; ++i) {
        if (IsKeyEvent(events[i])) {
            nextKey = cycle + at[i];
            break;
        }
    }
    for (std::size_t i = n; i-- > 0;) {
        const std::uint64_t span = nextKey - at[i];
        fields[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(span, 0xFFFFFFFFu));
        if (IsKeyEvent(events[i]))
            nextKey = at[i];
    }
    return fields;
}

// Whether a macro's events need the pointer lines' reckoning: without any
// event of key code 0, every line's fifth field is its delay, as always.
inline bool HasPointerEvents(const std::vector<MacroEvent>& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const MacroEvent& e) { return !IsKeyEvent(e); });
}

} // namespace loopdeck::worksheet
