// The one line under the macro list that says what Loopdeck is doing, in
// words that name the hotkeys as they are set now. A window shows it again
// whenever it changes; its refresh tick asks at least every half second.
#pragma once

#include <string>
#include <string_view>

#include "engine/macro_engine.h"

namespace loopdeck {

std::string StatusLine(const CMacroEngine& engine);

// What a window says while a hotkey pick waits for its key.
constexpr std::string_view kPickHint = "Press the key or mouse button for the hotkey; Esc cancels";

} // namespace loopdeck
