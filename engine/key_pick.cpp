// The hotkey pick: the capture of one key or button for the setup or clean
// key, and what a pick in the middle of a recording does to the macro.
#include <cstddef>
#include <optional>

#include "engine/macro_engine.h"

namespace loopdeck {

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

    PauseRecording();
}

void CMacroEngine::PauseRecording() {
    auto& events = m_pCurMacro->m_events;
    // The slots will be emptied: a key whose press is in the macro gets its
    // release now, or playback would hold it down through every cycle. The
    // position is the one the recorder read last, before anything touches
    // the cursor.
    MACROEVENT* lastEvent = events.empty() ? nullptr : &events.back();
    // The path so far ends where the pointer went before the pause.
    if (m_bMovesThisRecording) {
        if (const std::optional<PathPoint> point = m_path.Flush())
            LogPathPoint(*point, lastEvent);
    }
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_held[i] != 0 && m_downLogged[i]) {
            LogEvent(m_held[i], false, lastEvent);
            m_downLogged[i] = 0;
        }
    }
    m_dwPickStart = m_services.TickCount();
}

void CMacroEngine::ResumeRecording() {
    m_downLogged.fill(0);
    if (IsRecording()) {
        // The time spent in the pick is no pause of the macro: the delay to
        // the next event counts on from where the recording left off.
        m_dwLastTick += m_services.TickCount() - m_dwPickStart;
        m_firstFreshEvent = m_pCurMacro->m_events.size();
        m_firstEventOfTick = m_firstFreshEvent;
        // Where the pointer went meanwhile, and the wheel, were no part of it.
        StartPath();
    }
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

KeyCode CMacroEngine::CaptureKey(const std::function<void(bool)>& prompt) {
    ResetKeySlots(); // the key that activated the button is not the answer
    if (prompt)
        prompt(true);

    KeyCode answer = 0;
    while (answer == 0) {
        ScanKeys();
        for (KeyCode code : m_released) {
            if (code != 0) {
                answer = code;
                break;
            }
        }
        if (answer == 0) {
            TidySlots(kDropHeldCopies);
            m_services.PauseBetweenPolls();
        }
    }

    ResetKeySlots(); // the rest of a combination comes up before the prompt goes
    if (prompt)
        prompt(false);
    return answer;
}

void CMacroEngine::EndKeyPick() {
    // The capture emptied the slots under the recorder. A logged-press flag
    // belongs to its slot, not to a key, so a flag left standing would swallow
    // the press of the next key that takes that slot.
    ResumeRecording();
    // In Defining and Recording the record tick alone watches the keys; an idle
    // tick beside it would consume the releases the recording waits for.
    if (!m_bRecording)
        StartIdleTimer(kIdleIntervalMs);
}

} // namespace loopdeck
