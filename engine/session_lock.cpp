// A locked session: the keys typed at the lock screen belong to nobody here.
// And the hotkeys switched off: the keys belong to the other programs.
#include "engine/macro_engine.h"

namespace loopdeck {

void CMacroEngine::SetSessionLocked(bool locked) {
    if (locked == m_bLocked)
        return;
    m_bLocked = locked;
    if (locked) {
        if (m_bPlaying) {
            // As a stop by the trigger, but without its wait for every key up:
            // the unlock waits for that.
            EndPlayback();
            m_services.PlayBeep(Beep::IconError);
            m_macros.push_back(std::move(m_pCurMacro));
        } else if (IsRecording()) {
            PauseRecording();
        }
        return;
    }
    ResetKeySlots();
    ResumeRecording();
}

void CMacroEngine::SetHotkeysEnabled(bool enabled) {
    if (enabled == m_bHotkeysEnabled)
        return;
    if (!enabled) {
        // What the hotkeys began ends first: a playing macro stops as its
        // trigger would stop it, a definition is cancelled, and a recording
        // ends as the setup key ends it, so that nothing recorded is lost.
        if (m_bPlaying)
            StopPlayback();
        else if (IsDefining())
            CancelDefinition();
        else if (IsRecording())
            EndRecordingNow();
        m_bHotkeysEnabled = false;
        // No tick is needed until they are on again.
        m_services.StopTimer(TIMER_IDLE);
        WatchForInput(false);
        return;
    }
    m_bHotkeysEnabled = true;
    // The keys are taken afresh without a wait: the switch was worked with
    // the mouse or the keyboard, and whatever is down now joins no
    // combination until it has come up.
    for (int c = 1; c <= kLastSweptKey; ++c)
        m_services.KeyState(static_cast<KeyCode>(c));
    for (int c = 1; c <= kLastSweptKey; ++c) {
        if (m_services.KeyState(static_cast<KeyCode>(c)) != 0)
            m_awaitUp.set(static_cast<std::size_t>(c));
    }
    m_held.fill(0);
    m_released.fill(0);
    if (!m_bPlaying)
        StartIdleTimer(kIdleIntervalMs);
}

} // namespace loopdeck
