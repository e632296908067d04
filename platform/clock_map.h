// Stamps of another millisecond clock placed on the engine's (TickCount's).
//
// The events that the platform watches carry the time they happened on a
// clock of their own: the X server's time (milliseconds since it started, 32
// bits, wrapping) or the system's tick count in a low-level hook's event
// (GetTickCount's clock, wrapping). Each event is also received at some
// moment on the engine's clock, a little after it happened and never before.
// The smallest difference between the two seen so far is the best guess of
// the offset between the clocks: it is the event handed over fastest. Every
// stamp then lands at or before the moment it was received, and the delays
// between events keep their stamps' differences. All of it is modulo 2^32,
// so either clock may wrap.
#pragma once

#include <cstdint>

namespace loopdeck {

// The offset that puts a stamp received at `receivedAt` on the engine's clock.
constexpr std::uint32_t StampOffset(std::uint32_t stamp, std::uint32_t receivedAt) {
    return receivedAt - stamp;
}

// The stamp on the engine's clock with `offset`.
constexpr std::uint32_t MapStamp(std::uint32_t stamp, std::uint32_t offset) {
    return stamp + offset;
}

class CClockMap {
public:
    // An event handed over this much later than the fastest one so far tells
    // of a clock that went back (another X server, a reset): the offset
    // starts again from it rather than placing the event in the past.
    static constexpr std::int32_t kRebaseMs = 1000;

    // Forgets the offset: the next stamp sets it afresh.
    void Reset() { m_known = false; }

    // `stamp` on the engine's clock, given that it was received at
    // `receivedAt` (TickCount); never later than `receivedAt`.
    std::uint32_t ToEngine(std::uint32_t stamp, std::uint32_t receivedAt) {
        const std::uint32_t offset = StampOffset(stamp, receivedAt);
        const auto later = static_cast<std::int32_t>(offset - m_offset);
        if (!m_known || later < 0 || later > kRebaseMs) {
            m_offset = offset;
            m_known = true;
        }
        return MapStamp(stamp, m_offset);
    }

private:
    std::uint32_t m_offset = 0;
    bool m_known = false;
};

} // namespace loopdeck
