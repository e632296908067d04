/*
 * Turns what a macro's properties dialog holds into a checked MacroEdit and hands the differences
 * to the macro actions. ReadDecimal gives the kind of optional number that ReadMacroEdit takes, so
 * a field without a number and a number out of range end in the same refusal. ApplyMacroEdit then
 * compares that edit with the one the dialog started from and calls an action for a property that
 * changed.
 */
#include "document/macro_edit.h"

#include <limits>

#include "document/macro_actions.h"
#include "worksheet/worksheet_data.h"

namespace loopdeck {

std::optional<std::uint64_t> ReadDecimal(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the value cannot wrap. Once at kMax it stays there for any
        // further digit, and a later non-digit still gives nullopt.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

std::optional<MacroEditRefusal> ReadMacroEdit(std::string_view name,
                                              std::optional<std::uint64_t> repeat,
                                              std::optional<std::uint64_t> speed, MacroEdit& edit) {
    const std::string problem = NameProblem(TrimName(name));
    if (!problem.empty())
        return MacroEditRefusal{MacroField::Name, problem};
    if (!repeat || *repeat > worksheet::kMaxRepeat)
        return MacroEditRefusal{MacroField::Repeat,
                                "The repeat count is from 0 (until stopped) to " +
                                    std::to_string(worksheet::kMaxRepeat) + "."};
    if (!speed || *speed < worksheet::kMinSpeed || *speed > worksheet::kMaxSpeed)
        return MacroEditRefusal{MacroField::Speed,
                                "The speed is from " + std::to_string(worksheet::kMinSpeed) +
                                    " to " + std::to_string(worksheet::kMaxSpeed) +
                                    " percent of the recorded speed."};
    // Reached after all three checks, so a refusal leaves the edit untouched. whileHeld is not set
    // here.
    edit.name = std::string(name);
    edit.repeat = static_cast<std::uint32_t>(*repeat);
    edit.speed = static_cast<std::uint32_t>(*speed);
    return std::nullopt;
}

bool ApplyMacroEdit(CMacroActions& actions, MacroId id, const MacroEdit& before,
                    const MacroEdit& after) {
    // Names are compared trimmed, so blanks added at an end cause no rename. A refusal further
    // down does not undo what was already taken.
    if (TrimName(after.name) != TrimName(before.name) && !actions.Rename(id, after.name))
        return false;
    if (after.repeat != before.repeat && !actions.SetRepeat(id, after.repeat))
        return false;
    if (after.speed != before.speed && !actions.SetSpeed(id, after.speed))
        return false;
    if (after.whileHeld != before.whileHeld && !actions.SetPlayWhileHeld(id, after.whileHeld))
        return false;
    return true;
}

} // namespace loopdeck
