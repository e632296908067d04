// A locked session: the keys typed at the lock screen belong to nobody here.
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

} // namespace loopdeck
