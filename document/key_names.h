// The names of keys, in one place: the Windows virtual-key codes that
// worksheets and the hotkey fields hold, the names shown beside a code, and
// the texts of a key and of a trigger as the list and the messages write
// them. Plain data and text, no toolkit: a window translates the names it
// shows.
#pragma once

#include <string>
#include <string_view>

#include "engine/macro.h"
#include "platform/services.h"

namespace loopdeck {

// The codes that the texts single out, by name. The generic modifiers are
// what the system reports beside the side's own code (a left Ctrl press
// reads as both Ctrl and Left Ctrl).
namespace vk {
constexpr KeyCode kShift = 16;
constexpr KeyCode kCtrl = 17;
constexpr KeyCode kAlt = 18;
constexpr KeyCode kLeftWindows = 91;
constexpr KeyCode kRightWindows = 92;
constexpr KeyCode kLeftShift = 160;
constexpr KeyCode kRightShift = 161;
constexpr KeyCode kLeftCtrl = 162;
constexpr KeyCode kRightCtrl = 163;
constexpr KeyCode kLeftAlt = 164;
constexpr KeyCode kRightAlt = 165;
} // namespace vk

// The key's English name ("Num Lock", "F1", "A", "Left button"); empty for a
// code that Windows leaves unassigned or reserved. Keys whose character
// depends on the keyboard layout carry their US character in parentheses.
std::string_view VirtualKeyName(KeyCode code);

// One key's name, or "Key 7" for a code without one.
std::string KeyText(KeyCode code);

// The code with its name in parentheses, "144 (Num Lock)", or the code
// alone for a code without one: for messages about a worksheet's codes.
std::string KeyCodeText(KeyCode code);

// The trigger's keys joined by "+", modifiers first (Ctrl, Alt, Shift,
// Windows) and the other keys in the order they were captured; a code
// without a name reads "Key 7".
std::string TriggerText(const KeySlots& keys);

} // namespace loopdeck
