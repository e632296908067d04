// Names of the Windows virtual-key codes that worksheets and the hotkey
// fields hold, for showing beside a code. Plain data, no toolkit: the
// window translates the names it shows.
#pragma once

#include <string_view>

#include "platform/services.h"

namespace loopdeck {

// The key's English name ("Num Lock", "F1", "A", "Left button"); empty for a
// code that Windows leaves unassigned or reserved. Keys whose character
// depends on the keyboard layout carry their US character in parentheses.
std::string_view VirtualKeyName(KeyCode code);

} // namespace loopdeck
