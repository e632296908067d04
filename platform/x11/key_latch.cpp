/*
 * Turns press and release events into counts per key and per button, plus a pressed-since bit per
 * code that State reads and clears. KeyEvent and ButtonEvent first update the count, then set the
 * bits, then queue the event with its tick if times are kept. A true result from them asks the
 * feeder for a snapshot, which ResyncKeys or ResyncButtons writes over the counts. The counts and
 * bits are atomics, while the queue of timed events has a mutex.
 */
#include "platform/x11/key_latch.h"

namespace loopdeck::x11 {

// The callers set the pressed-since bits only after the count, so a question
// that sees the bit also sees the key down (or already up again).
bool KeyLatch::Count(std::atomic<std::uint8_t>& count, bool press, bool counted) {
    if (!counted) {
        return false;
    }
    // A separate load and store suffice because only the feeding thread writes the counts.
    const std::uint8_t now = count.load(std::memory_order_relaxed);
    if (press) {
        // Stopping at 255 keeps the count from wrapping to 0, which would read as up.
        if (now < 255) {
            count.store(static_cast<std::uint8_t>(now + 1), std::memory_order_release);
        }
        return now != 0;
    }
    if (now == 0) {
        return true; // a repeated release: stay at zero
    }
    count.store(static_cast<std::uint8_t>(now - 1), std::memory_order_release);
    return false;
}

void KeyLatch::KeepTime(std::span<const KeyCode> codes, bool press, std::uint32_t tick) {
    if (!m_keepTimes.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard lock(m_timesMutex);
    for (KeyCode code : codes) {
        // With kKeptEvents unread, new events are dropped and the oldest stay.
        if (m_times.size() - m_firstTime < kKeptEvents) {
            m_times.push_back({code, press, tick});
        }
    }
}

void KeyLatch::KeepTimes(bool on) {
    std::lock_guard lock(m_timesMutex);
    m_keepTimes.store(on, std::memory_order_release);
    m_times.clear();
    m_firstTime = 0;
}

bool KeyLatch::TakeEvent(loopdeck::KeyEvent& event) {
    std::lock_guard lock(m_timesMutex);
    if (m_firstTime == m_times.size()) {
        return false;
    }
    event = m_times[m_firstTime++];
    if (m_firstTime == m_times.size()) {
        m_times.clear(); // the storage stays for the next ones
        m_firstTime = 0;
    }
    return true;
}

bool KeyLatch::KeyEvent(unsigned keycode, bool press, std::uint64_t serial,
                        std::span<const KeyCode> codes, std::uint32_t tick) {
    if (keycode >= kKeycodes) {
        return false;
    }
    // After a snapshot with serial 100, an event with serial 99 leaves the count alone and one
    // with 100 changes it.
    const bool doubt = Count(m_keys[keycode], press, serial >= m_keySnapshot);
    if (press) {
        for (KeyCode code : codes) {
            m_pressedSince[code].store(true, std::memory_order_release);
        }
    }
    KeepTime(codes, press, tick);
    return doubt;
}

bool KeyLatch::ButtonEvent(unsigned button, bool press, std::uint64_t serial,
                           std::span<const KeyCode> codes, std::uint32_t tick) {
    if (button >= kButtons) {
        return false;
    }
    const bool doubt = Count(m_buttons[button], press, serial >= m_buttonSnapshot);
    if (press) {
        for (KeyCode code : codes) {
            m_pressedSince[code].store(true, std::memory_order_release);
        }
    }
    KeepTime(codes, press, tick);
    return doubt;
}

void KeyLatch::ResyncKeys(const std::array<std::uint8_t, 32>& keymap, std::uint64_t serial) {
    for (unsigned kc = 0; kc < kKeycodes; ++kc) {
        const bool down = (keymap[kc / 8] >> (kc % 8)) & 1;
        // A count of 2 left by a doubled press falls back to 1 here, so a single release frees the
        // key again.
        m_keys[kc].store(down ? 1 : 0, std::memory_order_release);
    }
    m_keySnapshot = serial;
}

void KeyLatch::ResyncButtons(std::uint32_t buttons, std::uint64_t serial) {
    for (unsigned b = 0; b < kButtons; ++b) {
        m_buttons[b].store((buttons >> b) & 1, std::memory_order_release);
    }
    m_buttonSnapshot = serial;
}

std::uint16_t KeyLatch::State(KeyCode code, std::span<const std::uint8_t> keycodes,
                              unsigned button) {
    // Taken before the counts are loaded: the other order could pair a fresh press with a stale up
    // state.
    const bool pressed = m_pressedSince[code].exchange(false, std::memory_order_acq_rel);
    bool down =
        button != 0 && button < kButtons && m_buttons[button].load(std::memory_order_acquire) != 0;
    for (std::uint8_t kc : keycodes) {
        down = down || m_keys[kc].load(std::memory_order_acquire) != 0;
    }
    // A held key gives 0x8001, then 0x8000; a tap already over gives 1, then 0.
    return static_cast<std::uint16_t>((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

bool KeyLatch::IsKeyDown(unsigned keycode) const {
    return keycode < kKeycodes && m_keys[keycode].load(std::memory_order_acquire) != 0;
}

} // namespace loopdeck::x11
