// The idle tick: the setup key, the macro triggers and the
// stop of a playback.
#include "engine/macro_engine.h"

namespace loopdeck {

void CMacroEngine::IdleTick() {
    if (m_bPlaying)
        IdleTickPlaying();
    else
        IdleTickWatching();
}

void CMacroEngine::IdleTickPlaying() {
    // Only the playing macro's trigger keys are watched; holding all of them
    // down together stops the playback.
    if (m_pCurMacro)
        ScanTriggerKeys(m_pCurMacro->m_keys);
    else
        ScanKeys();
    if (m_pCurMacro && IsTriggerHeld(*m_pCurMacro))
        StopPlayback();
    TidySlots(kClearReleased | kDropHeldCopies);
}

void CMacroEngine::StopPlayback() {
    if (!m_bPlaying || !m_pCurMacro)
        return;
    EndPlayback();
    ResetKeySlots();
    m_services.PlayBeep(Beep::IconError); // only once every key is up
    m_macros.push_back(std::move(m_pCurMacro));
}

void CMacroEngine::IdleTickWatching() {
    ScanKeys();
    if (!IsComboReleased())
        return; // released codes wait in their slots until the combination is complete

    // The setup key released alone always starts a definition, even when a
    // loaded worksheet or a pick made it some macro's trigger as well: only one
    // of Defining and Playing may begin in a tick, and the setup key keeps its
    // meaning. Such a macro stays in the store and can still be extended.
    const bool setupAlone = IsSoleRelease(m_nSetupKey);

    if (!m_bRecording && !setupAlone) {
        // Held by the engine from the moment it leaves the store, so that a
        // failure in the steps below cannot lose it.
        m_pCurMacro = TakeMacroForReleased();
        if (m_pCurMacro) {
            if (!m_pCurMacro->m_events.empty()) {
                m_bPlaying = true;
                m_services.PlayBeep(Beep::Ok);
                StartPlayback(m_pCurMacro->m_repeat);
            } else {
                // Nothing to play. The macro goes back at the tail of the store
                // so that it is still saved and found again; the room it left
                // there is still free.
                m_macros.push_back(std::move(m_pCurMacro));
                m_services.PlayBeep(Beep::IconError);
            }
        }
    }

    if (setupAlone) {
        m_services.StopTimer(TIMER_IDLE);
        EnableSettings(false);
        m_bRecording = true;
        m_services.PlayBeep(Beep::Ok);
        UseFineTiming(true);
        m_services.StartTimer(TIMER_RECORD, kRecordIntervalMs);
    }

    TidySlots(kClearReleased | kDropHeldCopies);
}

} // namespace loopdeck
