// An edit of one macro's properties as both windows' dialogs make it: the
// name, the repeat count, the speed and whether it plays while its trigger
// is held, checked with one set of texts and applied in one order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document/macro_list.h"

namespace loopdeck {

class CMacroActions;

// What a properties dialog edits of one macro.
struct MacroEdit {
    std::string name;         // as typed: blanks at either end are dropped when applied
    std::uint32_t repeat = 0; // 0: until stopped
    std::uint32_t speed = 100;
    bool whileHeld = false;   // plays while its trigger is held

    static MacroEdit Of(const MacroRow& row) {
        return {row.name, row.repeat, row.speedPercent, row.whileHeld};
    }
};

enum class MacroField { Name, Repeat, Speed };

// Why a dialog's field cannot be taken, and which field it is: the dialog
// says so and puts the field up to be typed over.
struct MacroEditRefusal {
    MacroField field;
    std::string text;
};

// Reads what a properties dialog holds: the name as typed, and the repeat
// count and the speed as numbers (nullopt where the field held no number).
// The first field that cannot be taken refuses the whole edit.
std::optional<MacroEditRefusal> ReadMacroEdit(std::string_view name,
                                              std::optional<std::uint64_t> repeat,
                                              std::optional<std::uint64_t> speed, MacroEdit& edit);

// Reads a field's text as a whole decimal number; nullopt when it holds
// anything else (blanks at either end are allowed). Numbers past 2^64 read
// as the largest, which no range takes.
std::optional<std::uint64_t> ReadDecimal(std::string_view text);

// Applies what changed between `before` (the row as the dialog showed it)
// and `after`, one property at a time, and stops at the first refusal:
// an untouched dialog changes nothing, so it marks nothing as unsaved.
// True when everything that changed was taken.
bool ApplyMacroEdit(CMacroActions& actions, MacroId id, const MacroEdit& before,
                    const MacroEdit& after);

} // namespace loopdeck
