// The record tick: defining a trigger, then recording presses and releases
// with the cursor position and the time until the next event.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "engine/macro_engine.h"
#include "engine/scoped_change.h"

namespace loopdeck {

void CMacroEngine::RecordTick() {
    // Stopping the timer does not take back a tick already queued; in Idle or
    // Playing such a tick would define a trigger from the idle tick's slots or
    // log events into the macro that plays.
    if (!m_bRecording)
        return;
    if (!m_pCurMacro)
        RecordTickDefining();
    else
        RecordTickRecording();
}

void CMacroEngine::RecordTickDefining() {
    // A turn of the wheel is no part of a trigger.
    DropWheelTurns();
    // Keys that came up before the next ones went down make a combination of
    // their own: it is looked at after the release pass, before the sweep.
    if (!ScanReleases() || !IsComboReleased()) {
        // Without following drags a held button is never entered twice: a
        // click whose cursor jitters stays the trigger {1}.
        SweepNewKeys(false);
        return;
    }

    // Each completed combination says afresh why it was ignored, if it was.
    m_bButtonsAloneIgnored = false;
    const auto first =
        std::find_if(m_released.begin(), m_released.end(), [](KeyCode c) { return c != 0; });
    // The setup key and the clean key back out of a definition, unless the
    // combination is an existing trigger.
    const bool backsOut = *first == m_nSetupKey || *first == m_nCleanKey;
    if (!backsOut && worksheet::IsButtonsOnlyTrigger(m_released)) {
        // A click into the window that is to receive the macro is what people
        // do right after the setup key; as a trigger, every later click
        // anywhere would play the macro. Not even an older worksheet's
        // button trigger is extended by it. The definition goes on.
        m_bButtonsAloneIgnored = true;
        TidySlots(kClearReleased);
        return;
    }

    m_pCurMacro = TakeMacroForReleased();
    if (m_pCurMacro) {
        // An existing trigger: its macro is extended, new events after the old.
        m_bExtending = true;
        m_downLogged.fill(0);
        m_services.PlayBeep(Beep::IconError);
        ResetKeySlots();
        // The first new event re-stamps the old last event from this moment,
        // once every key of the trigger is up.
        m_dwLastTick = m_services.TickCount();
        m_firstFreshEvent = m_pCurMacro->m_events.size();
        m_firstEventOfTick = m_firstFreshEvent;
        m_bMovesThisRecording = m_bRecordMoves;
        StartPath();
        return;
    }

    if (backsOut) {
        // Cancelled: the combination begins with the setup or the clean key.
        CancelDefinition();
        return;
    }

    // Room for the macro in the store is made now, so that putting it there
    // when the recording ends, or after a failure, never needs memory.
    m_macros.reserve(m_macros.size() + 1);
    m_pCurMacro = std::make_unique<CMacro>(m_released);
    m_bExtending = false;
    m_firstFreshEvent = 0;
    m_firstEventOfTick = 0;
    m_downLogged.fill(0);
    m_services.PlayBeep(Beep::Ok);
    ResetKeySlots();
    m_bMovesThisRecording = m_bRecordMoves;
    StartPath();
}

void CMacroEngine::CancelDefinition() {
    m_bRecording = false;
    m_services.StopTimer(TIMER_RECORD);
    WatchInputEvents(false);
    UseFineTiming(false);
    ResetKeySlots();
    EnableSettings(true);
    m_services.PlayBeep(Beep::IconError);
    StartIdleTimer(kIdleIntervalMs);
}

void CMacroEngine::EndRecordingNow() {
    FinishRecording();
}

void CMacroEngine::LogEvent(KeyCode code, bool down, MACROEVENT*& lastEvent) {
    LogEventAt(MACROEVENT(code, down ? 1 : 0, m_ptCursor.x, m_ptCursor.y, 0),
               m_services.TickCount(), lastEvent);
}

void CMacroEngine::LogEventAt(const MACROEVENT& event, std::uint32_t tick,
                              MACROEVENT*& lastEvent) {
    if (m_bMovesThisRecording) {
        if (const std::optional<PathPoint> point = m_path.Flush())
            LogPathPoint(*point, lastEvent);
    }
    if (lastEvent != nullptr)
        lastEvent->dwDelay = tick - m_dwLastTick; // unsigned: right across a wrap of the clock
    m_dwLastTick = tick;
    m_pCurMacro->m_events.push_back(event);
    lastEvent = &m_pCurMacro->m_events.back();
    // The event fixes where the pointer stood: the path goes on from there.
    if (m_bMovesThisRecording)
        m_path.Anchor({event.nX, event.nY}, tick);
}

void CMacroEngine::LogPathPoint(const PathPoint& point, MACROEVENT*& lastEvent) {
    // Every kept point was sampled after the event before it was logged.
    if (lastEvent != nullptr)
        lastEvent->dwDelay = point.tick - m_dwLastTick;
    m_dwLastTick = point.tick;
    m_pCurMacro->m_events.emplace_back(KeyCode{0}, worksheet::kPointerMove, point.at.x, point.at.y,
                                       0u);
    lastEvent = &m_pCurMacro->m_events.back();
}

void CMacroEngine::StartPath() {
    DropWheelTurns();
    if (m_bMovesThisRecording)
        m_path.Anchor(m_services.CursorPos(), m_services.TickCount());
}

void CMacroEngine::DropWheelTurns() {
    WheelTurn turn;
    while (m_services.TakeWheelTurn(turn)) {
    }
}

void CMacroEngine::WatchInputEvents(bool on) {
    if (on == m_bWatching)
        return;
    m_bWatching = on;
    m_services.WatchInputEvents(on);
}

void CMacroEngine::RecordPointer(MACROEVENT*& lastEvent) {
    const std::uint32_t now = m_services.TickCount();
    if (m_bMovesThisRecording) {
        if (const std::optional<PathPoint> point = m_path.Add(TickCursor(), now))
            LogPathPoint(*point, lastEvent);
    }
    // The turns since the last tick take this tick's time, as the keys do,
    // after the path up to the pointer's place now.
    WheelTurn turn;
    while (m_services.TakeWheelTurn(turn)) {
        // What Loopdeck's own playback turned is not the user's.
        if (turn.ours)
            continue;
        const auto amount = static_cast<std::int16_t>(
            std::clamp<std::int32_t>(turn.amount, INT16_MIN, INT16_MAX));
        LogEventAt(MACROEVENT(0, turn.horizontal ? worksheet::kWheelHorizontal
                                                 : worksheet::kWheelVertical,
                              turn.at.x, turn.at.y, 0, amount),
                   now, lastEvent);
    }
}

Point CMacroEngine::TickCursor() {
    if (!m_bInRecordTick)
        return m_services.CursorPos();
    if (!m_bCursorRead) {
        m_ptCursor = m_services.CursorPos();
        m_bCursorRead = true;
    }
    return m_ptCursor;
}

void CMacroEngine::RecordTickRecording() {
    // The cursor is read only when a position is needed: for an event, or
    // for the drag's path while a button is down. On X11 each read is a
    // round trip to the server, and most ticks find nothing.
    const CScopedChange inTick(m_bInRecordTick, true);
    m_bCursorRead = false;
    m_firstEventOfTick = m_pCurMacro->m_events.size();
    MACROEVENT* lastEvent = m_pCurMacro->m_events.empty() ? nullptr : &m_pCurMacro->m_events.back();
    RecordPointer(lastEvent);

    // After the recording ends the condition is evaluated once more: one more
    // sweep runs and its findings stay in the slots for the idle tick. With
    // the path recorded as moves, a held button is not entered again where
    // it moved: its path is in the moves.
    while (ScanKeys(!m_bMovesThisRecording) && m_bRecording) {
        if (IsReleased(m_nCleanKey)) {
            // Tested first, so the clean key wins when it equals the setup key.
            DiscardRecording();
            lastEvent = nullptr;
        } else if (LogSlots(lastEvent)) {
            // Everything the pass saw is in the macro; the last event's delay
            // is the pause from it to the stop, before the next cycle.
            m_bRecording = false;
            m_services.PlayBeep(Beep::Ok);
            if (m_bMovesThisRecording) {
                if (const std::optional<PathPoint> point = m_path.Flush())
                    LogPathPoint(*point, lastEvent);
            }
            StampDelay(lastEvent);
        }
        if (!m_bRecording)
            EndRecording();
    }
}

void CMacroEngine::DiscardRecording() {
    // The macro goes with the events it had before an extension.
    m_bRecording = false;
    m_services.PlayBeep(Beep::IconQuestion);
    m_pCurMacro.reset();
    if (m_bExtending)
        ++m_nRevision; // a stored macro is gone
}

bool CMacroEngine::LogSlots(MACROEVENT*& lastEvent) {
    bool setupKeyUp = false;
    for (int i = 0; i < kSlotCount; ++i) {
        if (LogSlot(i, lastEvent))
            setupKeyUp = true;
    }
    return setupKeyUp;
}

bool CMacroEngine::LogSlot(int slot, MACROEVENT*& lastEvent) {
    // The slot's release before its press: the slot may hold a key that came
    // up and a new key that went down since the last scan.
    bool setupKeyUp = false;
    const KeyCode released = m_released[slot];
    if (released != 0 && released == m_nSetupKey) {
        setupKeyUp = true; // the slot stays: the stop empties every slot
    } else if (released != 0) {
        TickCursor();
        LogEvent(released, false, lastEvent);
        m_released[slot] = 0;
        m_downLogged[slot] = 0;
    }
    const KeyCode held = m_held[slot];
    if (held == 0 || m_downLogged[slot])
        return setupKeyUp;
    // A button entered again after the cursor moved is one more press at the
    // new place, and its extra slot is dropped at once. The setup key's press
    // is never logged, but its copies are dropped all the same: a drag of a
    // setup button would fill every slot.
    if (held != m_nSetupKey) {
        TickCursor();
        LogEvent(held, true, lastEvent);
        m_downLogged[slot] = 1;
    }
    if (std::count(m_held.begin(), m_held.end(), held) > 1) {
        m_downLogged[slot] = 0;
        m_held[slot] = 0;
    }
    return setupKeyUp;
}

void CMacroEngine::EndRecording() {
    m_services.StopTimer(TIMER_RECORD);
    WatchInputEvents(false);
    UseFineTiming(false);
    if (m_pCurMacro) {
        m_macros.push_back(std::move(m_pCurMacro));
        ++m_nRevision;
    }
    ResetKeySlots();
    EnableSettings(true);
    StartIdleTimer(kIdleIntervalMs);
}

} // namespace loopdeck
