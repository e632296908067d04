// The list of macros that both windows show: one row of texts per macro, in
// the order the engine looks triggers up, the selected row, and which of the
// list's actions the selection allows. Plain data and text, no toolkit: a
// window puts the texts into its own control and asks the model again on its
// refresh tick.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/key_names.h"
#include "engine/macro_engine.h"

namespace loopdeck {

enum class MacroRowState { Stored, Playing, Recording };

struct MacroRow {
    MacroId id = 0;
    MacroRowState state = MacroRowState::Stored;
    std::string trigger; // "Ctrl+F1", "Left button"
    std::string name;    // as the macro holds it; empty when it has none
    std::string events;  // "12"
    std::string length;  // one cycle at the macro's speed: "3.5 s"
    std::string plays;   // "until stopped", "once", "3 times"
    std::string speed;   // "150%"
    std::string mark;    // "playing", "recording" or empty
    // The values behind the texts, for an editor of the row.
    std::size_t eventCount = 0;
    std::uint32_t repeat = 0;
    std::uint32_t speedPercent = 0;
    bool whileHeld = false;

    friend bool operator==(const MacroRow&, const MacroRow&) = default;
};

// The row's texts as a window's columns show them, under these titles.
constexpr std::size_t kMacroListColumns = 7;
constexpr std::array<std::string_view, kMacroListColumns> kMacroListTitles = {
    "Trigger", "Name", "Events", "Length", "Plays", "Speed", "State"};
std::array<std::string_view, kMacroListColumns> ColumnTexts(const MacroRow& row);
// The columns of numbers (events, length, speed) line up on the right.
constexpr bool IsNumberColumn(std::size_t column) {
    return column == 2 || column == 3 || column == 5;
}

// What a window offers for its selected row.
struct MacroListActions {
    bool list = false;     // the list itself: off while a macro is defined or recorded
    bool playOnce = false; // Idle only, and only for a macro with events
    bool rename = false;
    bool remove = false;
    bool settings = false; // the repeat count and the speed
};

class CMacroList {
public:
    // Takes the engine's macros again: the store in lookup order, then the
    // macro out of it (playing or recorded), which goes back to the tail.
    // The selection stays on its macro, wherever that macro now stands,
    // and is gone when the macro is. True when any row changed, so the
    // window renders them again and selects SelectedRow(). The mode may
    // have changed even when no row did: ask Actions() after every Update.
    bool Update(const CMacroEngine& engine);

    const std::vector<MacroRow>& Rows() const { return m_rows; }

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The selected row's index, or kNone.
    std::size_t SelectedRow() const;
    const MacroRow* Selected() const;
    // The window's selection changed: a row index, or kNone.
    void Select(std::size_t row);
    MacroId SelectedId() const { return m_selected; }

    // What the selection allows as of the last Update. A Play once that
    // waits for its pause keeps Play once off for every row.
    MacroListActions Actions(bool playOncePending = false) const;

private:
    std::vector<MacroRow> m_rows;
    MacroId m_selected = 0;
    bool m_defining = false; // Defining or Recording
    bool m_playing = false;
};

// One cycle, the last event's delay (the pause before the next cycle)
// included, at the given speed, in seconds rounded half up to a tenth:
// "0.0 s", "2.5 s", "61.0 s".
std::string CycleLengthText(const std::vector<MACROEVENT>& events, std::uint32_t speedPercent);
std::string PlaysText(std::uint32_t repeat, bool whileHeld = false);
// Why a macro cannot be played while its trigger is held, for the place
// where that is chosen; empty when it can (CMacroEngine::SetMacroPlayWhileHeld).
std::string WhyNotPlayWhileHeld(const CMacro& macro);
std::string SpeedText(std::uint32_t speedPercent);

// The name as the user typed it, without blanks at either end.
std::string_view TrimName(std::string_view typed);
// Why a name cannot be taken; empty when it can. An empty name is taken:
// it removes the macro's name.
std::string NameProblem(std::string_view trimmed);

// The question before a macro is deleted, naming its trigger.
std::string DeleteQuestion(const MacroRow& row);

// The store index of a macro, or kNone when it is not in the store (gone,
// or out of it while it plays or is recorded).
std::size_t StoreIndexOf(const CMacroEngine& engine, MacroId id);

} // namespace loopdeck
