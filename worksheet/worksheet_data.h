// What a worksheet holds, as plain data: the two hotkeys and the macros with
// their triggers and events. The reader produces it and the writer takes it;
// the engine exports its macros into it and takes them back from it, so this
// header depends on nothing but the standard library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace loopdeck::worksheet {

using KeyCode = std::uint8_t; // 0 = no key; 1, 2 and 4 are the left, right and middle buttons

constexpr int kTriggerSlots = 5;

// A trigger's five codes in slot order; 0 is an empty slot.
using TriggerKeys = std::array<KeyCode, kTriggerSlots>;

// What an event that is no key or button does: it has key code 0, and its
// bDown holds one of these.
enum PointerKind : std::uint8_t {
    kPointerMove = 0,     // the pointer moves to (nX, nY)
    kWheelVertical = 1,   // the wheel turns by nWheel at (nX, nY)
    kWheelHorizontal = 2, // the wheel tilts by nWheel at (nX, nY)
};
// One notch of a wheel; a high-resolution wheel turns by less.
constexpr std::int32_t kWheelNotch = 120;

// One recorded press or release, pointer move or wheel turn. Sixteen bytes
// with natural alignment: the engine keeps its events in this very type, so
// that a Load hands the event vectors over instead of copying them.
struct MacroEvent {
    MacroEvent() = default;
    constexpr MacroEvent(std::uint8_t vk, std::uint8_t down, std::int32_t x, std::int32_t y,
                         std::uint32_t delay, std::int16_t wheel = 0)
        : bVk(vk), bDown(down), nWheel(wheel), nX(x), nY(y), dwDelay(delay) {}

    std::uint8_t bVk = 0;   // key code of the key or mouse button; 0 for a move or wheel turn
    std::uint8_t bDown = 0; // 1 = press, 0 = release; with key code 0 a PointerKind
    // A wheel turn's amount, kWheelNotch a notch: positive away from the
    // user, or to the right. It fills the room that alignment leaves anyway.
    std::int16_t nWheel = 0;
    std::int32_t nX = 0; // cursor position when recorded, screen pixels
    std::int32_t nY = 0;
    std::uint32_t dwDelay = 0; // ms to wait after this event before the next one

    friend bool operator==(const MacroEvent&, const MacroEvent&) = default;
};

constexpr bool IsKeyEvent(const MacroEvent& e) {
    return e.bVk != 0;
}
constexpr bool IsMoveEvent(const MacroEvent& e) {
    return e.bVk == 0 && e.bDown == kPointerMove;
}
constexpr bool IsWheelEvent(const MacroEvent& e) {
    return e.bVk == 0 && (e.bDown == kWheelVertical || e.bDown == kWheelHorizontal);
}
// A move or a wheel turn: what a worksheet writes as a pointer line.
constexpr bool IsPointerEvent(const MacroEvent& e) {
    return IsMoveEvent(e) || IsWheelEvent(e);
}

// The events that a person counts: keys, buttons and wheel turns. A path's
// moves are many and say little, so the counts leave them out.
inline std::size_t CountedEvents(const std::vector<MacroEvent>& events) {
    std::size_t count = 0;
    for (const MacroEvent& e : events)
        count += IsMoveEvent(e) ? 0 : 1;
    return count;
}

// How a macro plays, and what it is called. A trigger line carries what
// differs from the defaults after its codes.
constexpr std::uint32_t kRepeatUntilStopped = 0; // plays until its trigger is held again
constexpr std::uint32_t kMaxRepeat = 1000000;
constexpr std::uint32_t kNormalSpeed = 100; // percent of the recorded speed
constexpr std::uint32_t kMinSpeed = 10;
constexpr std::uint32_t kMaxSpeed = 1000;
constexpr std::size_t kMaxNameChars = 64; // Unicode code points

constexpr bool IsValidRepeat(std::uint32_t repeat) {
    return repeat <= kMaxRepeat;
}
constexpr bool IsValidSpeed(std::uint32_t speed) {
    return speed >= kMinSpeed && speed <= kMaxSpeed;
}

// What is wrong with a name, if anything.
enum class NameCheck { Ok, Empty, NotValidUtf8, ControlCharacter, TooLong };

// A name holds 1 to kMaxNameChars code points of UTF-8, none of them a
// control character.
inline NameCheck CheckMacroName(std::string_view name) {
    if (name.empty())
        return NameCheck::Empty;
    std::size_t chars = 0;
    bool control = false;
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        std::uint32_t point = lead;
        std::size_t length = 1;
        std::uint32_t least = 0; // the smallest code point that needs this length
        if (lead >= 0xC2 && lead <= 0xDF) {
            point = lead & 0x1Fu;
            length = 2;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            point = lead & 0x0Fu;
            length = 3;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            point = lead & 0x07u;
            length = 4;
            least = 0x10000;
        } else if (lead >= 0x80) {
            return NameCheck::NotValidUtf8;
        }
        if (name.size() - i < length)
            return NameCheck::NotValidUtf8;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            if ((next & 0xC0u) != 0x80u)
                return NameCheck::NotValidUtf8;
            point = point << 6 | (next & 0x3Fu);
        }
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return NameCheck::NotValidUtf8;
        // C0, DEL and C1: nothing a person means to see in a name.
        if (point < 0x20 || (point >= 0x7F && point <= 0x9F))
            control = true;
        i += length;
        ++chars;
    }
    if (control)
        return NameCheck::ControlCharacter;
    return chars > kMaxNameChars ? NameCheck::TooLong : NameCheck::Ok;
}

// A name that a trigger line can carry and give back unchanged: no ";",
// which ends it, and no blank at either end, which the reading drops.
inline bool IsWritableName(std::string_view name) {
    return CheckMacroName(name) == NameCheck::Ok && name.find(';') == std::string_view::npos &&
           name.front() != ' ' && name.back() != ' ';
}

struct Macro {
    Macro() = default;
    // A macro with the default settings, as most are.
    Macro(const TriggerKeys& triggerKeys, std::vector<MacroEvent> macroEvents = {})
        : keys(triggerKeys), events(std::move(macroEvents)) {}

    TriggerKeys keys{};             // in capture order; codes may repeat
    std::vector<MacroEvent> events; // in time order
    std::string name;               // UTF-8; empty: the macro has no name
    std::uint32_t repeat = kRepeatUntilStopped; // whole cycles to play; 0 until stopped
    std::uint32_t speed = kNormalSpeed;         // percent; 200 plays twice as fast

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
