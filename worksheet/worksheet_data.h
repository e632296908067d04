// What a worksheet holds, as plain data: the two hotkeys and the macros with
// their triggers and events. The reader produces it and the writer takes it;
// the engine exports its macros into it and takes them back from it, so this
// header depends on nothing but the standard library.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace loopdeck::worksheet {

using KeyCode = std::uint8_t; // 0 = no key; 1, 2 and 4 are the left, right and middle buttons

constexpr int kTriggerSlots = 5;

// A trigger's five codes in slot order; 0 is an empty slot.
using TriggerKeys = std::array<KeyCode, kTriggerSlots>;

// One recorded press or release. Sixteen bytes with natural alignment: the
// engine keeps its events in this very type, so that a Load hands the event
// vectors over instead of copying them.
struct MacroEvent {
    std::uint8_t bVk = 0;   // key code of the key or mouse button
    std::uint8_t bDown = 0; // 1 = press, 0 = release
    std::int32_t nX = 0;    // cursor position when recorded, screen pixels
    std::int32_t nY = 0;
    std::uint32_t dwDelay = 0; // ms to wait after this event before the next one

    friend bool operator==(const MacroEvent&, const MacroEvent&) = default;
};

struct Macro {
    TriggerKeys keys{};             // in capture order; codes may repeat
    std::vector<MacroEvent> events; // in time order

    friend bool operator==(const Macro&, const Macro&) = default;
};

struct Worksheet {
    // 0 when read from a file without a valid line of the kind: the hotkey
    // then keeps the value it had before the Load.
    KeyCode setupKey = 0;
    KeyCode cleanKey = 0;
    std::vector<Macro> macros; // in the order in which they are looked up

    friend bool operator==(const Worksheet&, const Worksheet&) = default;
};

} // namespace loopdeck::worksheet
