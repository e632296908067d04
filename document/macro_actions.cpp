/*
 * Carries out the list's commands on the engine's macro store. An edit turns the macro's id into a
 * store index through EditableIndex, applies the change at that index, and lets the window show
 * the new state; a step that fails mostly ends in a refusal text and false. Play once instead runs
 * through m_stage: None to Pausing in PlayOnce, to Playing in EndPlayOncePause, and back to None
 * when the cycle is over, cannot start or is cancelled. The window has to drive the later steps,
 * by ending the pause and by calling Refresh.
 */
#include "document/macro_actions.h"

namespace loopdeck {

CMacroActions::CMacroActions(CDocument& document, IMacroListWindow& window)
    : m_document(document), m_window(window) {}

void CMacroActions::Refuse(const std::string& text) {
    m_window.ShowRefusal(text);
}

void CMacroActions::Changed() {
    // The engine counted the change; the window shows the changed mark anew.
    m_window.ShowState();
}

// Shows the refusal itself, so callers just return false on kNone. A definition or recording
// blocks every macro, but playing blocks only the macro that plays: while id 7 plays, deleting 7
// is refused and renaming 9 goes through. The index holds only until the store changes, so it is
// fetched anew after anything that runs the event loop.
std::size_t CMacroActions::EditableIndex(MacroId id) {
    const CMacroEngine& engine = m_document.Engine();
    if (engine.IsDefining() || engine.IsRecording()) {
        Refuse("A macro is being defined or recorded; change the list once the recording has "
               "ended.");
        return CMacroList::kNone;
    }
    const CMacro* current = engine.CurrentMacro();
    if (engine.IsPlaying() && current != nullptr && current->m_id == id) {
        Refuse("This macro is playing; hold " + TriggerText(current->m_keys) +
               " down to stop it first.");
        return CMacroList::kNone;
    }
    const std::size_t index = StoreIndexOf(engine, id);
    if (index == CMacroList::kNone)
        Refuse("That macro is no longer there.");
    return index;
}

bool CMacroActions::Delete(MacroId id) {
    std::size_t index = EditableIndex(id);
    if (index == CMacroList::kNone)
        return false;
    MacroRow row;
    // Not used again after the question, during which the store may change.
    const CMacro& macro = *m_document.Engine().Macros()[index];
    row.trigger = TriggerText(macro.m_keys);
    row.name = macro.m_name;
    if (!m_window.ConfirmDelete(DeleteQuestion(row)))
        return false;
    // The question ran the window's event loop: the trigger may have started
    // the macro meanwhile, or a definition begun.
    index = EditableIndex(id);
    if (index == CMacroList::kNone || !m_document.Engine().DeleteMacro(index))
        return false;
    Changed();
    return true;
}

// The refusal text is complete before the index is known, so this suits only messages that don't
// depend on the macro.
template <class Set>
bool CMacroActions::ChangeMacro(MacroId id, Set set, const std::string& refusal) {
    const std::size_t index = EditableIndex(id);
    if (index == CMacroList::kNone)
        return false;
    if (!set(m_document.Engine(), index)) {
        Refuse(refusal);
        return false;
    }
    Changed();
    return true;
}

bool CMacroActions::Rename(MacroId id, std::string_view typed) {
    const std::string_view name = TrimName(typed);
    const std::string problem = NameProblem(name);
    if (!problem.empty()) {
        Refuse(problem);
        return false;
    }
    // The lambda holds just a view of the name, which suffices because ChangeMacro calls it before
    // returning.
    return ChangeMacro(
        id,
        [name](CMacroEngine& engine, std::size_t index) {
            return engine.SetMacroName(index, name);
        },
        "The name cannot be taken.");
}

bool CMacroActions::SetRepeat(MacroId id, std::uint32_t repeat) {
    return ChangeMacro(
        id,
        [repeat](CMacroEngine& engine, std::size_t index) {
            return engine.SetMacroRepeat(index, repeat);
        },
        "A macro plays from 1 to " + std::to_string(worksheet::kMaxRepeat) +
            " times, or 0 for until stopped.");
}

bool CMacroActions::SetSpeed(MacroId id, std::uint32_t speed) {
    return ChangeMacro(
        id,
        [speed](CMacroEngine& engine, std::size_t index) {
            return engine.SetMacroSpeed(index, speed);
        },
        "The speed is from " + std::to_string(worksheet::kMinSpeed) + " to " +
            std::to_string(worksheet::kMaxSpeed) + " percent of the recorded speed.");
}

bool CMacroActions::SetPlayWhileHeld(MacroId id, bool held) {
    const std::size_t index = EditableIndex(id);
    if (index == CMacroList::kNone)
        return false;
    CMacroEngine& engine = m_document.Engine();
    if (!engine.SetMacroPlayWhileHeld(index, held)) {
        // The reason is worked out from this macro's own keys and events, which needs a valid
        // index; hence no ChangeMacro here.
        Refuse(WhyNotPlayWhileHeld(*engine.Macros()[index]));
        return false;
    }
    Changed();
    return true;
}

bool CMacroActions::PlayOnce(MacroId id) {
    if (m_stage != Stage::None)
        return false; // the one before has not come back yet
    const std::size_t index = EditableIndex(id);
    if (index == CMacroList::kNone)
        return false;
    const CMacroEngine& engine = m_document.Engine();
    // EditableIndex has refused only if this very macro plays; this catches another one playing.
    if (engine.IsPlaying()) {
        Refuse("A macro is playing; Play once can start when it has stopped.");
        return false;
    }
    if (engine.Macros()[index]->m_events.empty()) {
        Refuse("This macro has no events to play.");
        return false;
    }
    // Stage and id are set before the window is called, so that EndPlayOncePause finds them
    // however soon it comes. The id is kept, not the index, because the store may reorder during
    // the pause.
    m_stage = Stage::Pausing;
    m_playOnce = id;
    m_window.MinimizeForPlayOnce(kPlayOncePauseMs);
    return true;
}

void CMacroActions::EndPlayOncePause() {
    // A pause that runs out after CancelPlayOnce stops here and plays nothing.
    if (m_stage != Stage::Pausing)
        return;
    // Anything may have happened while the window was away: a trigger, a
    // definition, a worksheet handed over. Then nothing plays, quietly: the
    // user is elsewhere.
    const std::size_t index = StoreIndexOf(m_document.Engine(), m_playOnce);
    if (index == CMacroList::kNone || !m_document.Engine().PlayOnce(index)) {
        EndPlayOnce();
        return;
    }
    m_stage = Stage::Playing;
}

void CMacroActions::CancelPlayOnce() {
    // Once the cycle plays, this does nothing and Refresh ends it. The window is not restored,
    // since the user has already brought it back.
    if (m_stage == Stage::Pausing)
        m_stage = Stage::None;
}

void CMacroActions::Refresh() {
    if (m_stage != Stage::Playing)
        return;
    const CMacroEngine& engine = m_document.Engine();
    const CMacro* current = engine.CurrentMacro();
    // Another macro playing by now also means that this cycle is over.
    if (!engine.IsPlaying() || current == nullptr || current->m_id != m_playOnce)
        EndPlayOnce();
}

void CMacroActions::EndPlayOnce() {
    // Cleared before the window is called, so that PlayOncePending is already false while it comes
    // back.
    m_stage = Stage::None;
    m_playOnce = 0;
    m_window.RestoreAfterPlayOnce();
}

} // namespace loopdeck
