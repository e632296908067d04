// The one line under the macro list that says what Loopdeck is doing, in
// words that name the hotkeys as they are set now. A window shows it again
// whenever it changes; its refresh tick asks at least every half second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/macro_engine.h"

namespace loopdeck {

std::string StatusLine(const CMacroEngine& engine);

// After a recording is stored, the line says how to play it ("Press Ctrl+F1
// to play it") for kPlayHintMs, or until the next change: another mode, a
// change of the macros, or anything that the line says first (a lock, the
// hotkeys off). The windows' refresh after the idle tick, which runs every
// 500 ms in Idle anyway, ends it, so it needs no timer of its own.
inline constexpr std::uint32_t kPlayHintMs = 5000;
class CPlayHint {
public:
    // Follows the engine each time the line is worded (`now` on its clock):
    // the hint, or empty when there is none.
    std::string Follow(const CMacroEngine& engine, std::uint32_t now);

private:
    MacroId m_recording = 0; // the macro being recorded when the engine was last seen
    std::string m_text;
    unsigned m_revision = 0;
    std::uint32_t m_since = 0;
};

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
