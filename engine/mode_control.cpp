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
        // Held by the engine from the moment it leaves the store, so that a
        // failure in the steps below cannot lose it.
        m_pCurMacro = TakeMacroForReleased();
        if (m_pCurMacro) {
            if (!m_pCurMacro->m_events.empty()) {
                m_bPlaying = true;
                m_services.PlayBeep(Beep::Ok);
                StartPlayback();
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

    TidySlots(true, true);
}

void CMacroEngine::BeginKeyPick(KeyCode pickClick) {
    if (IsRecording())
        CloseRecordingForPick(pickClick);
    m_services.StopTimer(TIMER_IDLE);
    // The capture waits for every key to be up; keys that playback holds down
    // would only come up at later play ticks, which cannot run meanwhile.
    ReleasePressedKeys();
}

void CMacroEngine::CloseRecordingForPick(KeyCode pickClick) {
    auto& events = m_pCurMacro->m_events;

    // The click on the pick button is no part of the macro: played back, it
    // would start a pick. A record tick has usually logged its press, the
    // button then still stands in its slot; a tick that ran between the
    // button coming up and the click being handled has logged its release
    // too. A click too quick for any tick left nothing to take out.
    if (pickClick != 0) {
        bool pressLogged = false;
        for (int i = 0; i < kSlotCount; ++i) {
            if (m_held[i] == pickClick && m_downLogged[i]) {
                pressLogged = true;
                m_held[i] = 0;
                m_downLogged[i] = 0;
            }
        }
        // Its presses are looked for before this index.
        std::size_t end = events.size();
        if (!pressLogged) {
            // Only a release that the latest tick logged can be this click's:
            // an earlier one belongs to a click that the user made in the macro.
            std::size_t i = events.size();
            while (i > m_firstEventOfTick && events[i - 1].bVk != pickClick)
                --i;
            if (i > m_firstEventOfTick && !events[i - 1].bDown) {
                end = i - 1;
                RemoveEvent(end);
            } else {
                end = m_firstFreshEvent; // nothing of this click is in the macro
            }
        }
        // Its press, and the presses that a drag of it added, back to the
        // button's previous release: every hold before this one was released.
        for (std::size_t i = end; i > m_firstFreshEvent;) {
            --i;
            if (events[i].bVk != pickClick)
                continue;
            if (!events[i].bDown)
                break;
            RemoveEvent(i);
        }
    }

    // The capture empties the slots: a key whose press is in the macro gets
    // its release now, or playback would hold it down through every cycle.
    // The position is the one the recorder read last, before anything
    // touches the cursor.
    MACROEVENT* lastEvent = events.empty() ? nullptr : &events.back();
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_held[i] != 0 && m_downLogged[i]) {
            LogEvent(m_held[i], false, lastEvent);
            m_downLogged[i] = 0;
        }
    }
    m_dwPickStart = m_services.TickCount();
}

void CMacroEngine::RemoveEvent(std::size_t index) {
    auto& events = m_pCurMacro->m_events;
    if (index > 0) {
        MACROEVENT& before = events[index - 1];
        if (index + 1 < events.size()) {
            // The events after it keep their times.
            before.dwDelay += events[index].dwDelay;
        } else {
            // The event before becomes the last again: its delay, stamped by
            // the next event, runs from the moment it was logged.
            m_dwLastTick -= before.dwDelay;
        }
    }
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(index));
}

void CMacroEngine::EndKeyPick() {
    // The capture emptied the slots under the recorder. A logged-press flag
    // belongs to its slot, not to a key, so a flag left standing would swallow
    // the press of the next key that takes that slot.
    m_downLogged.fill(0);
    if (IsRecording()) {
        // The time spent in the pick is no pause of the macro: the delay to
        // the next event counts on from where the recording left off.
        m_dwLastTick += m_services.TickCount() - m_dwPickStart;
        m_firstFreshEvent = m_pCurMacro->m_events.size();
        m_firstEventOfTick = m_firstFreshEvent;
    }
    // In Defining and Recording the record tick alone watches the keys; an idle
    // tick beside it would consume the releases the recording waits for.
    if (!m_bRecording)
        m_services.StartTimer(TIMER_IDLE, kIdleIntervalMs);
}

void CMacroEngine::RecoverFromFailure() noexcept {
    m_services.StopTimer(TIMER_RECORD);
    m_services.StopTimer(TIMER_PLAY);
    m_services.StopTimer(TIMER_IDLE);
    ReleasePressedKeys();
    m_bPlaying = false;
    m_bRecording = false;
    UseFineTiming(false);
    m_posPlay = 0;
    // The store keeps room for the macro that is out of it (made when a new
    // macro begins; left by the one taken out), so this needs no memory,
    // which may be what ran out.
    if (m_pCurMacro)
        m_macros.push_back(std::move(m_pCurMacro));
    // What the slots hold belongs to the interrupted tick; keys still down are
    // seen afresh by the next scan.
    m_held.fill(0);
    m_released.fill(0);
    m_downLogged.fill(0);
    EnableSettings(true);
    m_services.StartTimer(TIMER_IDLE, kIdleIntervalMs);
}

void CMacroEngine::ReleaseKeysBeforeExit() noexcept {
    SendPressedKeyReleases(m_services.CursorPos());
    m_pressedKeys.clear(); // keeps the storage: nothing is freed or allocated here
}

} // namespace loopdeck
