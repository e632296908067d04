// The idle tick: the setup key, the macro triggers and the
// stop of a playback.
#include <algorithm>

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
    const bool inputArrived = m_services.InputSinceLastCheck();
    // Keys that came up before the next ones went down make a combination of
    // their own: it is looked at after the release pass, before the sweep
    // enters new keys, so a hotkey pressed right after typing or a click is
    // not taken together with them. Released codes wait in their slots while
    // any key of the combination is still held.
    if (ScanReleases() && IsComboReleased())
        ActOnCombination();
    if (!IsIdle())
        return; // the ticks of Defining or Playing watch the keys from here
    // A key goes down only with input, so a quiet tick that follows none,
    // with no key in a slot, has nothing new to find: the sweep, a question
    // about every key (a round of calls into Wine's server and X connection
    // each), is what the quiet program spends most on. Input after this
    // tick's question brings the busy pace, whose ticks all sweep: under
    // Wine a key tapped right after another is found only by a sweep at
    // every busy tick.
    // A held button is not entered again when the cursor moves: nothing in
    // Idle needs its path, and a copy would keep a one-button trigger from
    // matching a click whose cursor jittered.
    if (inputArrived || SlotsInUse() || m_idleIntervalMs != kIdleIntervalMs)
        SweepNewKeys(false);
    PaceIdleTimer(inputArrived);
}

bool CMacroEngine::SlotsInUse() const {
    const auto inUse = [](const KeySlots& slots) {
        return std::any_of(slots.begin(), slots.end(), [](KeyCode c) { return c != 0; });
    };
    return inUse(m_held) || inUse(m_released);
}

void CMacroEngine::ActOnCombination() {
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
                // The stop test keeps the quiet pace: a macro that presses its
                // own trigger briefly would stop itself at a busier one.
                if (m_idleIntervalMs != kIdleIntervalMs)
                    StartIdleTimer(kIdleIntervalMs);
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
        m_inputRefusedBy = 0;
        m_services.StopTimer(TIMER_IDLE);
        EnableSettings(false);
        m_bRecording = true;
        m_services.PlayBeep(Beep::Ok);
        UseFineTiming(true);
        m_services.StartTimer(TIMER_RECORD, kRecordIntervalMs);
        WatchInputEvents(true);
    }

    TidySlots(kClearReleased | kDropHeldCopies);
}

void CMacroEngine::StartIdleTimer(std::uint32_t intervalMs) {
    m_idleIntervalMs = intervalMs;
    // Every start but the busy pace's own begins quiet: the first input
    // that a tick notices makes it busy.
    if (intervalMs == kIdleIntervalMs)
        m_idleQuietTicks = kIdleBusyTicks;
    m_services.StartTimer(TIMER_IDLE, intervalMs);
    // The stop test of a playback keeps the quiet pace without this: the
    // playback's own input would bring it on sooner.
    if (intervalMs == kIdleIntervalMs && IsIdle())
        WatchForInput(true);
}

void CMacroEngine::WatchForInput(bool on) {
    m_inputTickWanted = on;
    m_services.TickOnInput(TIMER_INPUT, on);
}

void CMacroEngine::PaceIdleTimer(bool inputArrived) {
    // A key in a slot keeps the pace busy too: its release makes no input
    // that a quiet tick would notice before its time.
    if (inputArrived || SlotsInUse())
        m_idleQuietTicks = 0;
    else if (m_idleQuietTicks < kIdleBusyTicks)
        ++m_idleQuietTicks;
    const std::uint32_t interval =
        m_idleQuietTicks < kIdleBusyTicks ? kIdleBusyIntervalMs : kIdleIntervalMs;
    if (interval != m_idleIntervalMs)
        StartIdleTimer(interval);
    else if (interval == kIdleIntervalMs)
        WatchForInput(true); // again: an input tick may have been lost in a wait
}

} // namespace loopdeck
