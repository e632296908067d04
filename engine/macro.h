// A recorded macro: its trigger and its events in time order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/services.h"

namespace loopdeck {

constexpr int kSlotCount = 5;

// Five key codes in slot order; 0 is an empty entry. Used for the scanner's
// slot sets and for a macro's trigger.
using KeySlots = std::array<KeyCode, kSlotCount>;

// One recorded press or release. Sixteen bytes with natural alignment, held by
// value in the macro's event vector.
struct MACROEVENT {
    std::uint8_t bVk = 0;      // key code of the key or mouse button
    std::uint8_t bDown = 0;    // 1 = press, 0 = release
    std::int32_t nX = 0;       // cursor position when recorded, screen pixels
    std::int32_t nY = 0;
    std::uint32_t dwDelay = 0; // ms to wait after this event before the next one

    friend bool operator==(const MACROEVENT&, const MACROEVENT&) = default;
};

class CMacro {
public:
    // Copies all five codes as they are, empty entries included.
    explicit CMacro(const KeyCode* keys) {
        for (int i = 0; i < kSlotCount; ++i)
            m_keys[i] = keys[i];
    }
    explicit CMacro(const KeySlots& keys) : m_keys(keys) {}

    std::vector<MACROEVENT> m_events; // head first; the macro owns them
    KeySlots m_keys{};                // the trigger, in capture order; codes may repeat
};

} // namespace loopdeck
