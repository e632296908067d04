// The play tick: the current macro's events go out cyclically, each at its
// place on a timeline that begins when playback starts. Cycle k begins k whole
// cycle lengths after the first event; within a cycle each event is due the
// sum of the delays before it after the cycle's first, scaled by the macro's
// speed. A tick that comes late therefore delays only the events it sends,
// never the ones after them.
#include <algorithm>

#include "engine/macro_engine.h"

namespace loopdeck {

void CMacroEngine::UseFineTiming(bool on) {
    if (on == m_bFineTiming)
        return;
    m_bFineTiming = on;
    m_services.SetFineTiming(on);
}

void CMacroEngine::StartPlayback(std::uint32_t cycles) {
    m_bPlaying = true;
    m_inputRefusedBy = 0;
    m_bCleanKeySent = false;
    m_bHeldPlay = false;
    m_posPlay = 0;
    m_cyclesLeft = cycles;
    m_playSpeed = m_pCurMacro && worksheet::IsValidSpeed(m_pCurMacro->m_speed)
                      ? m_pCurMacro->m_speed
                      : worksheet::kNormalSpeed;
    m_qwScaleCarry = 0;
    m_qwRecordedAt = 0;
    m_pressMarks.fill({});
    UseFineTiming(true);
    m_dwPlayTick = m_services.TickCount();
    m_qwPlayClock = 0;
    m_qwPlayDue = kPlayStartDelayMs;
    m_qwTimelineDue = kPlayStartDelayMs;
    m_services.StartTimerAt(TIMER_PLAY, m_dwPlayTick + kPlayStartDelayMs);
}

void CMacroEngine::EndPlayback() {
    m_bPlaying = false;
    m_services.StopTimer(TIMER_PLAY); // before the releases: nothing is sent after them
    UseFineTiming(false);
    ReleasePressedKeys();
}

bool CMacroEngine::SendPlayEvent(const MACROEVENT& event) {
    const bool button = IsMouseButton(event.bVk);
    const Point at{event.nX, event.nY};
    // A move or a wheel turn holds nothing down: nothing to release on a stop.
    if (worksheet::IsMoveEvent(event))
        return m_services.SendMouseMove(at);
    if (worksheet::IsWheelEvent(event))
        return m_services.SendMouseWheel(event.bDown == worksheet::kWheelHorizontal, event.nWheel, at);
    if (event.bVk == 0)
        return true; // no line makes such an event
    // The recorder keeps a drag's path as further presses of the held button.
    // Sent as presses they would reach the window as a burst of clicks (and
    // double-clicks where two points lie close); the button stays down and
    // the pointer moves there instead, as the hand moved it.
    if (button && event.bDown &&
        std::find(m_pressedKeys.begin(), m_pressedKeys.end(), event.bVk) != m_pressedKeys.end()) {
        return m_services.SendMouseMove(at);
    }

    // Kept before the event goes out, so a stop always knows what is down. A
    // release cancels every earlier press of its code (a key pressed again in
    // every cycle without its release).
    if (event.bDown)
        m_pressedKeys.push_back(event.bVk);
    else
        std::erase(m_pressedKeys, event.bVk);
    if (event.bVk == m_nCleanKey && event.bDown)
        m_bCleanKeySent = true;

    bool taken = false;
    if (button) {
        m_services.MoveCursor(at);
        taken = m_services.SendMouseButton(ButtonFlag(event.bVk, event.bDown != 0), at);
    } else {
        taken = event.bDown ? m_services.SendKeyDown(event.bVk) : m_services.SendKeyUp(event.bVk);
    }
    // A release that was refused left its key down: the stop releases it again.
    if (!taken && !event.bDown)
        m_pressedKeys.push_back(event.bVk);
    return taken;
}

bool CMacroEngine::PlayOnce(std::size_t index) {
    if (!IsIdle() || m_bLocked || m_pCurMacro || index >= m_macros.size() || !m_macros[index])
        return false;
    if (m_macros[index]->m_events.empty()) {
        m_services.PlayBeep(Beep::IconError); // as its trigger would: nothing to play
        return false;
    }
    // Out of the store while it plays, and back at its tail afterwards, as
    // when its trigger plays it.
    m_pCurMacro = std::move(m_macros[index]);
    m_macros.erase(m_macros.begin() + static_cast<std::ptrdiff_t>(index));
    m_services.PlayBeep(Beep::Ok);
    StartPlayback(1);
    // The click on the window's button paced the idle tick up; the stop test
    // keeps the quiet pace, as after a trigger.
    if (m_idleIntervalMs != kIdleIntervalMs)
        StartIdleTimer(kIdleIntervalMs);
    return true;
}

void CMacroEngine::EndPlaybackAfterLastCycle() {
    EndPlayback();
    // Nobody pressed a key to end it, so nobody is waited for; someone may
    // be holding the trigger to stop the macro just as it ends, and the held
    // trigger must not be found again and play the macro from the start.
    TakeKeysAfreshWithoutWait();
    m_services.PlayBeep(Beep::IconError); // as when the trigger stops it
    m_macros.push_back(std::move(m_pCurMacro));
}

void CMacroEngine::EndPlaybackRefused() {
    const MacroId refused = m_pCurMacro ? m_pCurMacro->m_id : 0;
    EndPlaybackAfterLastCycle();
    m_inputRefusedBy = refused;
}

void CMacroEngine::AdvancePlayDue(std::uint32_t delay, const MACROEVENT& next) {
    m_qwRecordedAt += delay;
    const std::uint64_t scaled = std::uint64_t{delay} * worksheet::kNormalSpeed + m_qwScaleCarry;
    m_qwTimelineDue += scaled / m_playSpeed;
    m_qwScaleCarry = scaled % m_playSpeed;
    m_qwPlayDue = std::max(m_qwPlayDue, m_qwTimelineDue);
    const PressMark& press = m_pressMarks[next.bVk];
    if (worksheet::IsKeyEvent(next) && !next.bDown && press.down) {
        const std::uint64_t floor =
            std::min<std::uint64_t>(kMinPressMs, m_qwRecordedAt - press.recorded);
        m_qwPlayDue = std::max(m_qwPlayDue, press.due + floor);
    }
}

void CMacroEngine::PlayTick() {
    // One-shot: armed again below for the next event's due time.
    m_services.StopTimer(TIMER_PLAY);
    if (!m_pCurMacro || m_pCurMacro->m_events.empty())
        return;

    const auto& events = m_pCurMacro->m_events;
    if (m_posPlay >= events.size())
        m_posPlay = 0;

    const std::uint32_t tick = m_services.TickCount();
    m_qwPlayClock += tick - m_dwPlayTick; // unsigned: right across a wrap of the tick count
    m_dwPlayTick = tick;
    const std::uint64_t now = m_qwPlayClock;

    // Far behind, the timeline moves to now as a whole: no event is skipped
    // (a skipped release would leave its key down) and the backlog is not
    // sent in one burst.
    if (now > m_qwPlayDue + kPlayMaxLagMs) {
        m_qwPlayDue = now;
        m_qwTimelineDue = now;
    }

    // Everything due goes out in this tick, in order, so events recorded 0 ms
    // apart stay together. At most one whole cycle per tick: a macro whose
    // delays are all 0 is always due, and must still give the other timers and
    // the stop test their turn between its cycles.
    for (std::size_t sent = 0; sent < events.size() && m_qwPlayDue <= now; ++sent) {
        const MACROEVENT event = events[m_posPlay];
        const bool cycleEnds = m_posPlay + 1 == events.size();
        m_posPlay = cycleEnds ? 0 : m_posPlay + 1;
        if (worksheet::IsKeyEvent(event))
            m_pressMarks[event.bVk] = {m_qwPlayDue, m_qwRecordedAt, event.bDown != 0};
        // A refused event would leave the macro playing into nothing, or
        // worse, half of it taken: a release lost while its press went
        // through. Playback stops and lets go of what it holds.
        if (!SendPlayEvent(event)) {
            EndPlaybackRefused();
            return;
        }
        // The last cycle ends with its last event: its delay is the pause
        // before a next cycle, and there is none.
        if (cycleEnds && m_cyclesLeft != 0 && --m_cyclesLeft == 0) {
            EndPlaybackAfterLastCycle();
            return;
        }
        AdvancePlayDue(event.dwDelay, events[m_posPlay]);
    }

    // Counted from this tick's reading of the clock; at most one event's
    // delay at the slowest speed, ten times 2^32. A wait longer than the
    // timer takes is covered in halves, so that its last step is never
    // shorter than the timer's shortest period.
    std::uint64_t wait = m_qwPlayDue > now ? m_qwPlayDue - now : 0;
    while (wait > kPlayMaxWaitMs)
        wait /= 2;
    // Armed for a moment on the clock rather than for an interval, so that
    // the tick comes when the clock reaches the due millisecond, not that
    // long after this tick's sends.
    m_services.StartTimerAt(TIMER_PLAY, tick + static_cast<std::uint32_t>(wait));
}

} // namespace loopdeck

namespace loopdeck {

void CMacroEngine::TakeKeysAfreshWithoutWait() {
    // One look at every key takes in the presses that playback sent, which
    // the key state still reports: a macro that types a trigger must not
    // start that trigger's macro.
    for (int c = 1; c <= kLastSweptKey; ++c)
        m_services.KeyState(static_cast<KeyCode>(c));
    // A second look finds the keys that are down now; they join no
    // combination until they have come up.
    for (int c = 1; c <= kLastSweptKey; ++c) {
        if (m_services.KeyState(static_cast<KeyCode>(c)) != 0)
            m_awaitUp.set(static_cast<std::size_t>(c));
    }
    m_held.fill(0);
    m_released.fill(0);
}

} // namespace loopdeck
