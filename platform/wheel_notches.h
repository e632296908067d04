// Whole notches from wheel amounts, for a platform that turns its wheel only
// notch by notch (X11's buttons 4 to 7). A worksheet made with a
// high-resolution wheel turns by less than a notch at a time: those amounts
// add up, per direction of travel, until a whole notch is due, and what is
// left waits for the next turn.
#pragma once

#include <cstdint>

namespace loopdeck {

class CWheelNotches {
public:
    static constexpr std::int32_t kNotch = 120;

    // The whole notches that `amount` completes: positive away from the
    // user (or to the right), negative the other way.
    std::int32_t Add(std::int32_t amount) {
        // A turn the other way starts afresh: a part of a notch one way does
        // not take away from a turn back.
        if ((amount > 0 && m_rest < 0) || (amount < 0 && m_rest > 0))
            m_rest = 0;
        m_rest += amount;
        const std::int32_t notches = m_rest / kNotch; // towards zero
        m_rest -= notches * kNotch;
        return notches;
    }

private:
    std::int32_t m_rest = 0;
};

} // namespace loopdeck
