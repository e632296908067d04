// A locked session, or a window of Loopdeck's own in front: the keys typed
// there belong to no macro and no hotkey. And the hotkeys switched off: the
// keys belong to the other programs.
#include <optional>

#include "engine/macro_engine.h"

namespace loopdeck {

void CMacroEngine::SetSessionLocked(bool locked) {
    m_bSessionLocked = locked;
    UpdateHold(0);
}

void CMacroEngine::SetOwnWindowOpen(bool open, KeyCode click) {
    m_bOwnWindowOpen = open;
    UpdateHold(click);
}

void CMacroEngine::UpdateHold(KeyCode click) {
    const bool hold = m_bSessionLocked || m_bOwnWindowOpen;
    if (hold == m_bLocked)
        return;
    m_bLocked = hold;
    if (hold) {
        if (m_bPlaying) {
            // As a stop by the trigger, but without its wait for every key up:
            // the end of the hold waits for that.
            EndPlayback();
            m_services.PlayBeep(Beep::IconError);
            m_macros.push_back(std::move(m_pCurMacro));
        } else if (IsRecording()) {
            // The click that opened the window is no part of the macro, as a
            // pick's click is not.
            CloseRecordingForPick(click);
        }
        return;
    }
    ResetKeySlots();
    ResumeRecording();
}

void CMacroEngine::FinishRecording() {
    if (IsDefining()) {
        CancelRecording();
        return;
    }
    if (!IsRecording())
        return;
    // A hold paused the recording: its time is no pause of the macro, and the
    // last event's delay runs to the moment the hold began, as to the setup
    // key's release.
    if (m_bLocked)
        m_dwLastTick += m_services.TickCount() - m_dwPickStart;
    m_bRecording = false;
    m_services.PlayBeep(Beep::Ok);
    MACROEVENT* lastEvent = m_pCurMacro->m_events.empty() ? nullptr : &m_pCurMacro->m_events.back();
    // The path ends where the pointer went, and every press in the macro
    // gets its release (a hold has done both already).
    if (!m_bLocked) {
        if (m_bMovesThisRecording) {
            if (const std::optional<PathPoint> point = m_path.Flush())
                LogPathPoint(*point, lastEvent);
        }
        PauseRecording();
        lastEvent = m_pCurMacro->m_events.empty() ? nullptr : &m_pCurMacro->m_events.back();
    }
    StampDelay(lastEvent);
    EndRecording();
}

void CMacroEngine::CancelRecording() {
    if (!m_bRecording)
        return;
    if (IsRecording()) {
        DiscardRecording();
    } else {
        m_bRecording = false;
        m_services.PlayBeep(Beep::IconError);
    }
    EndRecording();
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
    TakeKeysAfreshWithoutWait();
    if (!m_bPlaying)
        StartIdleTimer(kIdleIntervalMs);
}

} // namespace loopdeck
