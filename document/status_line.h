// The one line under the macro list that says what Loopdeck is doing, in
// words that name the hotkeys as they are set now. A window shows it again
// whenever it changes; its refresh tick asks at least every half second.
#pragma once

#include <string>
#include <string_view>

#include "engine/macro_engine.h"

namespace loopdeck {

std::string StatusLine(const CMacroEngine& engine);

// In Defining, after a combination of mouse buttons alone was ignored.
inline constexpr const char* kButtonsAloneText =
    "Mouse buttons alone cannot play a macro: press a key, or a key with buttons";

// While the hotkeys are switched off (CMacroEngine::SetHotkeysEnabled).
inline constexpr const char* kHotkeysOffText =
    "Hotkeys are off: no trigger, setup key or clean key works until you switch them on";

// The hint that a window shows while a hotkey pick waits for its answer.
inline constexpr const char* kPickHint =
    "Press the key or mouse button for the hotkey; Esc cancels";

} // namespace loopdeck
