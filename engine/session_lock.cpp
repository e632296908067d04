// A locked session, or a window of Loopdeck's own in front: the keys typed
// there belong to no macro and no hotkey.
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
    // The path ends where the pointer went (a hold has ended it already).
    if (m_bMovesThisRecording && !m_bLocked) {
        if (const std::optional<PathPoint> point = m_path.Flush())
            LogPathPoint(*point, lastEvent);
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

} // namespace loopdeck
