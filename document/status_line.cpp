/*
 * Words the engine's state for the status line, and keeps a short hint on how to play a macro just
 * recorded. StatusLine holds no state and returns at the first condition that applies, so the
 * order of its tests is their priority. CPlayHint must be asked regularly, also during a
 * recording, because it learns the macro's id then and looks for it in the store afterwards.
 */
#include "document/status_line.h"

#include <utility>

#include "document/key_names.h"
#include "document/macro_list.h"

namespace loopdeck {

namespace {

std::string EventCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " event" : " events");
}

// "Ctrl+F1" or "Ctrl+F1 (Fill the form)".
std::string MacroTitle(const CMacro& macro) {
    std::string title = TriggerText(macro.m_keys);
    if (!macro.m_name.empty())
        title += " (" + macro.m_name + ")";
    return title;
}

} // namespace

std::string StatusLine(const CMacroEngine& engine) {
    const std::string setup = KeyText(engine.SetupKey());
    const CMacro* current = engine.CurrentMacro();
    if (engine.IsSessionLocked())
        return "The session is locked: Loopdeck leaves the keys alone until it is unlocked";
    // With the hotkeys off during a playback, this is passed over so that the line about the
    // playing macro can still appear.
    if (!engine.HotkeysEnabled() && !engine.IsPlaying())
        return kHotkeysOffText;
    if (engine.ButtonsAloneIgnored())
        return kButtonsAloneText;
    if (engine.IsDefining())
        return "Press the trigger keys for the new macro, or " + setup + " or " +
               KeyText(engine.CleanKey()) + " to cancel";
    if (engine.IsRecording() && current != nullptr) {
        const bool extending = engine.IsExtending();
        return std::string(extending ? "Recording more into " : "Recording ") +
               MacroTitle(*current) + ": " + EventCount(worksheet::CountedEvents(current->m_events)) +
               " so far. Press " + setup + " to end the recording, " + KeyText(engine.CleanKey()) +
               (extending ? " to delete the whole macro" : " to discard it");
    }
    if (engine.IsPlaying() && current != nullptr)
        return "Playing " + MacroTitle(*current) + ". Hold " + TriggerText(current->m_keys) +
               " down, or press " + KeyText(engine.CleanKey()) + ", to stop it";
    // Tested after recording and playing, so a current macro takes precedence over an earlier
    // refusal.
    if (const MacroId refused = engine.InputRefusedBy(); refused != 0) {
        // Said until the next playback or recording: the user looks up
        // from a window where the macro's input never arrived.
        std::string title = "The macro";
        for (const auto& macro : engine.Macros()) {
            if (macro && macro->m_id == refused)
                title = MacroTitle(*macro);
        }
        // If the macro is no longer in the store, the title stays "The macro".
        return title + " stopped: the system refused its input";
    }
    return "Press " + setup + ", then the keys for a new trigger, to record a macro";
}

std::string CPlayHint::Follow(const CMacroEngine& engine, std::uint32_t now) {
    if (engine.IsRecording()) {
        if (const CMacro* current = engine.CurrentMacro())
            m_recording = current->m_id;
        // A new recording drops the hint for the one before it.
        m_text.clear();
        return {};
    }
    // The exchange clears the id, so the store is searched once, at the first call after the
    // recording ends. A discarded macro is not found and gives no hint.
    if (const MacroId recorded = std::exchange(m_recording, 0); recorded != 0) {
        // Stored, not thrown away by the clean key: it is in the store now.
        for (const auto& macro : engine.Macros()) {
            if (macro && macro->m_id == recorded) {
                m_text = "Press " + TriggerText(macro->m_keys) + " to play it";
                // Any later change to the macros moves the revision on, which ends the hint below.
                m_revision = engine.Revision();
                m_since = now;
            }
        }
    }
    // This also runs in the call that made the hint, so one made while the session is locked or
    // the hotkeys are off is cleared before it is returned. The unsigned difference of the times
    // holds across a wrap of the clock.
    if (!m_text.empty() &&
        (!engine.IsIdle() || engine.Revision() != m_revision || now - m_since >= kPlayHintMs ||
         engine.IsSessionLocked() || !engine.HotkeysEnabled() || engine.InputRefusedBy() != 0))
        m_text.clear();
    return m_text;
}

} // namespace loopdeck
