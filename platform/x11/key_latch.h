// The key state as the engine expects it, built from a stream of raw press and
// release events: a code reads down while one of its keys is down, and once
// more after a press that came and went since the code was last asked about.
//
// One thread feeds the events, another asks; every field is atomic, so the
// asking side never waits. Raw events come from every device and may repeat a
// release, so the counts are clamped and an event that does not fit them asks
// the feeder to take a fresh snapshot of the server's key state. Events carry
// the request serial of their connection: one that the server sent before it
// answered a snapshot is already part of that snapshot and only sets the latch.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/services.h"

namespace loopdeck::x11 {

class KeyLatch {
public:
    static constexpr unsigned kKeycodes = 256;
    static constexpr unsigned kButtons = 32;

    // Feeding side. `codes` are the codes the key or button reads as now,
    // `tick` when it happened on the engine's clock. The result is true when
    // the event does not fit the counts (a press of a key already down, a
    // release of one that is up): take a snapshot.
    bool KeyEvent(unsigned keycode, bool press, std::uint64_t serial,
                  std::span<const KeyCode> codes, std::uint32_t tick = 0);
    bool ButtonEvent(unsigned button, bool press, std::uint64_t serial,
                     std::span<const KeyCode> codes, std::uint32_t tick = 0);

    // While on, each event is also kept with its time, once for each code it
    // reads as, after the counts took it (a tick that takes the time finds
    // the event in the state too), until TakeEvent gives it; at most
    // kKeptEvents wait. Either way the times kept so far are forgotten.
    static constexpr std::size_t kKeptEvents = 1024;
    void KeepTimes(bool on);
    // Asking side: the oldest event kept and not yet given; false when none.
    bool TakeEvent(loopdeck::KeyEvent& event);

    // A snapshot of the server's state, answered to the request with this
    // serial: `keymap` as XQueryKeymap fills it (bit n of byte n/8 is keycode
    // n), `buttons` bit n for button n.
    void ResyncKeys(const std::array<std::uint8_t, 32>& keymap, std::uint64_t serial);
    void ResyncButtons(std::uint32_t buttons, std::uint64_t serial);

    // Asking side: 0x8000 while one of the keycodes or the button is down, bit
    // 0 when the code was pressed since the last time it was asked about. The
    // question clears that bit.
    std::uint16_t State(KeyCode code, std::span<const std::uint8_t> keycodes, unsigned button);

    bool IsKeyDown(unsigned keycode) const;

private:
    bool Count(std::atomic<std::uint8_t>& count, bool press, bool counted);
    void KeepTime(std::span<const KeyCode> codes, bool press, std::uint32_t tick);

    std::array<std::atomic<std::uint8_t>, kKeycodes> m_keys{};
    std::array<std::atomic<std::uint8_t>, kButtons> m_buttons{};
    std::array<std::atomic<bool>, 256> m_pressedSince{};
    std::uint64_t m_keySnapshot = 0;    // feeding side only
    std::uint64_t m_buttonSnapshot = 0; // feeding side only
    std::atomic<bool> m_keepTimes{false};
    std::mutex m_timesMutex;
    std::vector<loopdeck::KeyEvent> m_times; // kept, not yet given; oldest first
    std::size_t m_firstTime = 0;             // the oldest not yet given
};

} // namespace loopdeck::x11
