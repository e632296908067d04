/*
 * Turns the engine's macros into rows of display texts and keeps a selection across refreshes.
 * Update builds new rows through RowOf, which uses the text helpers, and swaps them in when
 * something differs. The selection is held as a macro id, not an index, so SelectedRow searches
 * for it, and Selected and Actions build on that search. Actions also reads the mode that Update
 * stored, so its answer is as old as the last Update. The name checks and the question before a
 * deletion use no state of the list.
 */
#include "document/macro_list.h"

#include <algorithm>

#include "document/key_names.h"

namespace loopdeck {

namespace {

MacroRow RowOf(const CMacro& macro, MacroRowState state) {
    MacroRow row;
    row.id = macro.m_id;
    row.state = state;
    row.trigger = TriggerText(macro.m_keys);
    row.name = macro.m_name;
    row.eventCount = worksheet::CountedEvents(macro.m_events); // moves are not counted
    row.events = std::to_string(row.eventCount);
    row.length = CycleLengthText(macro.m_events, macro.m_speed);
    row.repeat = macro.m_repeat;
    row.plays = PlaysText(macro.m_repeat, macro.m_playWhileHeld);
    row.speedPercent = macro.m_speed;
    row.speed = SpeedText(macro.m_speed);
    row.whileHeld = macro.m_playWhileHeld;
    if (state == MacroRowState::Playing)
        row.mark = "playing";
    else if (state == MacroRowState::Recording)
        row.mark = "recording";
    return row;
}

} // namespace

std::string CycleLengthText(const std::vector<MACROEVENT>& events, std::uint32_t speedPercent) {
    std::uint64_t recorded = 0;
    for (const MACROEVENT& event : events)
        recorded += event.dwDelay;
    // A speed that is not valid counts as the normal one, for the division below.
    const std::uint32_t speed =
        worksheet::IsValidSpeed(speedPercent) ? speedPercent : worksheet::kNormalSpeed;
    // As playback scales the sum of the delays; the 10 ms a fast press keeps
    // adds at most a few hundredths here and there and is left out.
    const std::uint64_t ms = recorded * worksheet::kNormalSpeed / speed;
    // Adding 50 before the division rounds half up: 2450 ms gives 25 tenths, "2.5 s", and 2449 ms
    // gives 24, "2.4 s".
    const std::uint64_t tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string PlaysText(std::uint32_t repeat, bool whileHeld) {
    // While held, the count is an upper limit, since letting go can end the macro sooner: a repeat
    // of 3 reads "while held, up to 3 times".
    if (whileHeld) {
        if (repeat == worksheet::kRepeatUntilStopped)
            return "while held";
        if (repeat == 1)
            return "while held, at most once";
        return "while held, up to " + std::to_string(repeat) + " times";
    }
    if (repeat == worksheet::kRepeatUntilStopped)
        return "until stopped";
    if (repeat == 1)
        return "once";
    return std::to_string(repeat) + " times";
}

std::string WhyNotPlayWhileHeld(const CMacro& macro) {
    for (const MACROEVENT& event : macro.m_events) {
        for (const KeyCode code : macro.m_keys) {
            // A zero in m_keys is passed over, so an event whose bVk is 0 does not match it. The
            // first match decides, and its key is the one named in the text.
            if (code != 0 && event.bVk == code)
                return "It cannot play while its trigger is held: it sends " + KeyText(code) +
                       ", a key of its own trigger, whose release would stop it.";
        }
    }
    return {};
}

std::string SpeedText(std::uint32_t speedPercent) {
    return std::to_string(speedPercent) + "%";
}

std::array<std::string_view, kMacroListColumns> ColumnTexts(const MacroRow& row) {
    return {row.trigger, row.name, row.events, row.length, row.plays, row.speed, row.mark};
}

bool CMacroList::Update(const CMacroEngine& engine) {
    std::vector<MacroRow> rows;
    // One more than the store, for the current macro that is added after it.
    rows.reserve(engine.Macros().size() + 1);
    for (const auto& macro : engine.Macros()) {
        // The store can have empty slots, which get no row. A row's index can therefore differ
        // from the macro's store index; StoreIndexOf finds the latter.
        if (macro)
            rows.push_back(RowOf(*macro, MacroRowState::Stored));
    }
    if (const CMacro* current = engine.CurrentMacro()) {
        rows.push_back(RowOf(*current, engine.IsPlaying() ? MacroRowState::Playing
                                                          : MacroRowState::Recording));
    }
    // Both flags are set before the comparison below can return, because the mode can change while
    // the rows stay equal.
    m_defining = engine.IsDefining() || engine.IsRecording();
    m_playing = engine.IsPlaying();
    // A selected macro that has no row any more loses the selection here, even when this is
    // noticed together with other changes.
    if (m_selected != 0 && std::none_of(rows.begin(), rows.end(),
                                        [this](const MacroRow& r) { return r.id == m_selected; }))
        m_selected = 0;
    // The comparison covers the values behind the texts too, so a change that rounds to the same
    // text still counts.
    if (rows == m_rows)
        return false;
    m_rows = std::move(rows);
    return true;
}

std::size_t CMacroList::SelectedRow() const {
    if (m_selected == 0)
        return kNone;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == m_selected)
            return i;
    }
    return kNone;
}

const MacroRow* CMacroList::Selected() const {
    const std::size_t row = SelectedRow();
    // The pointer leads into m_rows, so it must not be kept across an Update, which may replace
    // the rows.
    return row == kNone ? nullptr : &m_rows[row];
}

void CMacroList::Select(std::size_t row) {
    // kNone is the largest size_t and so fails the range test like any index past the end, which
    // clears the selection.
    m_selected = row < m_rows.size() ? m_rows[row].id : 0;
}

MacroListActions CMacroList::Actions(bool playOncePending) const {
    MacroListActions actions;
    actions.list = !m_defining;
    const MacroRow* row = Selected();
    // The playing macro's row is locked; so is every row while a macro is
    // defined or recorded, since the trigger being defined may be theirs.
    if (m_defining || row == nullptr || row->state != MacroRowState::Stored)
        return actions;
    actions.rename = true;
    actions.remove = true;
    actions.settings = true;
    // Play once needs an engine that is not playing, no earlier request still waiting, and a macro
    // with counted events.
    actions.playOnce = !m_playing && !playOncePending && row->eventCount != 0;
    return actions;
}

std::string_view TrimName(std::string_view typed) {
    const std::size_t first = typed.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    // For " a b " the first non-blank is at 1 and the last at 3, which gives 3 characters, "a b".
    // The result is a view into the typed text and is valid as long as that text is.
    return typed.substr(first, typed.find_last_not_of(' ') - first + 1);
}

std::string NameProblem(std::string_view trimmed) {
    if (trimmed.empty())
        return {};
    // Looked for first, so a name with a semicolon gets this text whatever else is wrong with it.
    if (trimmed.find(';') != std::string_view::npos)
        return "A name cannot contain \";\", which a worksheet uses to separate a macro's "
               "settings.";
    switch (worksheet::CheckMacroName(trimmed)) {
    case worksheet::NameCheck::Ok:
    case worksheet::NameCheck::Empty:
        return {};
    case worksheet::NameCheck::ControlCharacter:
        return "A name cannot contain control characters such as tabs or line breaks.";
    case worksheet::NameCheck::TooLong:
        return "A name can have at most " + std::to_string(worksheet::kMaxNameChars) +
               " characters.";
    case worksheet::NameCheck::NotValidUtf8:
        break;
    }
    // Outside the switch, so that every path returns a text, also for a value that no case names.
    return "The name is not valid text.";
}

std::string DeleteQuestion(const MacroRow& row) {
    std::string question = "Delete the macro ";
    if (!row.name.empty())
        question += "\"" + row.name + "\" ";
    return question + "with the trigger " + row.trigger + "?";
}

std::size_t StoreIndexOf(const CMacroEngine& engine, MacroId id) {
    const auto& macros = engine.Macros();
    for (std::size_t i = 0; i < macros.size(); ++i) {
        // Empty slots are skipped but still counted, so the index fits the engine's own vector.
        if (macros[i] && macros[i]->m_id == id)
            return i;
    }
    return CMacroList::kNone;
}

} // namespace loopdeck
