// Timer dispatch and the idle tick: the setup key, the macro triggers and the
// stop of a playback.
#include "engine/macro_engine.h"

namespace loopdeck {

void CMacroEngine::Start() {
    ResetKeySlots();
    m_services.StartTimer(TIMER_IDLE, kIdleIntervalMs);
}

void CMacroEngine::OnTimer(unsigned id) {
    switch (id) {
    case TIMER_RECORD:
        RecordTick();
        break;
    case TIMER_IDLE:
        IdleTick();
        break;
    case TIMER_PLAY:
        // A tick still queued when playback stopped does nothing.
        if (m_bPlaying)
            PlayTick();
        break;
    default:
        break;
    }
}

void CMacroEngine::EnableSettings(bool enable) {
    if (m_host != nullptr)
        m_host->EnableSettings(enable);
}

void CMacroEngine::IdleTick() {
    if (m_bPlaying)
        IdleTickPlaying();
    else
        IdleTickWatching();
}

void CMacroEngine::IdleTickPlaying() {
    // Only the playing macro's trigger keys are watched; holding all of them
    // down together stops the playback.
    ScanKeys(m_pCurMacro ? m_pCurMacro->m_keys.data() : nullptr);
    if (m_pCurMacro && IsTriggerHeld(*m_pCurMacro)) {
        m_bPlaying = false;
        m_services.StopTimer(TIMER_PLAY); // before the releases: nothing is sent after them
        UseFineTiming(false);
        ReleasePressedKeys();
        ResetKeySlots();
        m_services.PlayBeep(Beep::IconError); // only once every key is up
        m_macros.push_back(std::move(m_pCurMacro));
    }
    TidySlots(true, true);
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
        std::unique_ptr<CMacro> macro = TakeMacroForReleased();
        if (macro) {
            if (!macro->m_events.empty()) {
                m_pCurMacro = std::move(macro);
                m_bPlaying = true;
                m_services.PlayBeep(Beep::Ok);
                StartPlayback();
            } else {
                // Nothing to play. The macro goes back at the tail of the store
                // so that it is still saved and found again.
                m_services.PlayBeep(Beep::IconError);
                m_macros.push_back(std::move(macro));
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

    TidySlots(true, true);
}

void CMacroEngine::BeginKeyPick(KeyCode /*pickClick*/) {
    m_services.StopTimer(TIMER_IDLE);
    // The capture waits for every key to be up; keys that playback holds down
    // would only come up at later play ticks, which cannot run meanwhile.
    ReleasePressedKeys();
}

void CMacroEngine::EndKeyPick() {
    // The capture emptied the slots under the recorder. A logged-press flag
    // belongs to its slot, not to a key, so a flag left standing would swallow
    // the press of the next key that takes that slot.
    m_downLogged.fill(0);
    // In Defining and Recording the record tick alone watches the keys; an idle
    // tick beside it would consume the releases the recording waits for.
    if (!m_bRecording)
        m_services.StartTimer(TIMER_IDLE, kIdleIntervalMs);
}

void CMacroEngine::RecoverFromFailure() {
    m_services.StopTimer(TIMER_RECORD);
    m_services.StopTimer(TIMER_PLAY);
    m_services.StopTimer(TIMER_IDLE);
    ReleasePressedKeys();
    m_bPlaying = false;
    m_bRecording = false;
    UseFineTiming(false);
    if (m_pCurMacro)
        m_macros.push_back(std::move(m_pCurMacro));
    EnableSettings(true);
    m_services.StartTimer(TIMER_IDLE, kIdleIntervalMs);
}

} // namespace loopdeck
