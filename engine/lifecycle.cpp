// The engine's life as its window drives it: start-up, the timer ticks
// dispatched, Clean and Load's reset, the window going away, and the way on
// after a failure.
#include <utility>

#include "engine/macro_engine.h"

namespace loopdeck {

CMacroEngine::CMacroEngine(IServices& services, ISettingsHost* host)
    : m_services(services), m_host(host) {}

CMacroEngine::~CMacroEngine() = default;

void CMacroEngine::Start() {
    ResetKeySlots();
    StartIdleTimer(kIdleIntervalMs);
}

void CMacroEngine::OnTimer(unsigned id) {
    // Locked, no tick looks at the keys; no playback runs to be ticked.
    if (m_bLocked)
        return;
    switch (id) {
    case TIMER_RECORD:
        RecordTick();
        break;
    case TIMER_IDLE:
        IdleTick();
        break;
    case TIMER_INPUT:
        // Input came while the idle tick waited out its quiet interval: it
        // looks now, and takes the busy pace.
        if (std::exchange(m_inputTickWanted, false) && IsIdle())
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

void CMacroEngine::StopEverything() {
    m_services.StopTimer(TIMER_RECORD);
    WatchInputEvents(false);
    m_services.StopTimer(TIMER_PLAY);
    m_services.StopTimer(TIMER_IDLE);
    WatchForInput(false);
    UseFineTiming(false);
    ReleasePressedKeys();
}

void CMacroEngine::FreeAllMacros() {
    m_macros.clear();
    m_pCurMacro.reset();
}

void CMacroEngine::ResetAll() {
    StopEverything();
    FreeAllMacros();
    m_inputRefusedBy = 0;
    m_bRecording = false;
    m_ptLastMouse = {1, 1};
    m_ptCursor = {1, 1};
    m_bPlaying = false;
    m_posPlay = 0;
    ResetKeySlots();
    StartIdleTimer(kIdleIntervalMs);
}

void CMacroEngine::Shutdown() {
    StopEverything();
    FreeAllMacros();
    m_bRecording = false;
    m_bPlaying = false;
}

void CMacroEngine::RecoverFromFailure() noexcept {
    m_services.StopTimer(TIMER_RECORD);
    WatchInputEvents(false);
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
    StartIdleTimer(kIdleIntervalMs);
}

void CMacroEngine::ReleaseKeysBeforeExit() noexcept {
    SendPressedKeyReleases(m_services.CursorPos());
    m_pressedKeys.clear(); // keeps the storage: nothing is freed or allocated here
}

} // namespace loopdeck
