// A recorded macro: its trigger and its events in time order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"
#include "worksheet/worksheet_data.h"

namespace loopdeck {

constexpr int kSlotCount = 5;

// Five key codes in slot order; 0 is an empty entry. Used for the scanner's
// slot sets and for a macro's trigger.
using KeySlots = std::array<KeyCode, kSlotCount>;

// One recorded press or release: the worksheet's own event record, so that
// the macros pass between the engine and a worksheet without a copy.
using MACROEVENT = worksheet::MacroEvent;
static_assert(sizeof(MACROEVENT) == 16, "every recorded event costs its size in memory");

// Tells one macro from every other made in this run of the program, for a
// list whose rows must follow their macros while the store reorders them.
// Triggers do not: a worksheet may hold two macros with the same trigger.
using MacroId = std::uint64_t;

class CMacro {
public:
    // Copies all five codes as they are, empty entries included.
    explicit CMacro(const KeyCode* keys) : m_id(NextId()) {
        for (int i = 0; i < kSlotCount; ++i)
            m_keys[i] = keys[i];
    }
    explicit CMacro(const KeySlots& keys) : m_id(NextId()), m_keys(keys) {}

    // Never 0, never given twice. Macros are made on the engine's thread only.
    static MacroId NextId() {
        static MacroId last = 0;
        return ++last;
    }

    MacroId m_id;                     // stays with the macro wherever it moves
    std::vector<MACROEVENT> m_events; // head first; the macro owns them
    KeySlots m_keys{};                // the trigger, in capture order; codes may repeat
    std::string m_name;               // UTF-8; empty when it has none
    std::uint32_t m_repeat = worksheet::kRepeatUntilStopped; // cycles a playback plays
    std::uint32_t m_speed = worksheet::kNormalSpeed;         // percent of the recorded speed
    bool m_playWhileHeld = false; // plays from all trigger keys down until one comes up
};

} // namespace loopdeck
