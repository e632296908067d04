// The tests' one way into the engine's private state and steps, for the cases
// that its public commands and the fake's log cannot reach or show as
// plainly. Inside(engine) gives a view whose members carry the engine's own
// names; it holds references, so it lives no longer than the statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/macro_engine.h"

namespace loopdeck {

// Binds a reference to each private member it exposes, so a write through the view changes the
// engine at once, without the steps that the engine's own methods would take around it. This
// compiles only because the engine lets this class see its private part.
class CMacroEngineTestAccess {
public:
    // The cast lets const callers, such as the harness's MacroCount, build a view. Writing through
    // it is defined only when the engine object itself was not declared const.
    explicit CMacroEngineTestAccess(const CMacroEngine& engine)
        : e(const_cast<CMacroEngine&>(engine)), m_bPlaying(e.m_bPlaying),
          m_bRecording(e.m_bRecording), m_ptCursor(e.m_ptCursor), m_ptLastMouse(e.m_ptLastMouse),
          m_held(e.m_held), m_released(e.m_released), m_downLogged(e.m_downLogged),
          m_dwLastTick(e.m_dwLastTick), m_macros(e.m_macros), m_pCurMacro(e.m_pCurMacro),
          m_posPlay(e.m_posPlay), m_pressedKeys(e.m_pressedKeys), m_dwPlayTick(e.m_dwPlayTick),
          m_qwPlayClock(e.m_qwPlayClock), m_qwPlayDue(e.m_qwPlayDue),
          m_bFineTiming(e.m_bFineTiming), m_nCleanKey(e.m_nCleanKey), m_nSetupKey(e.m_nSetupKey) {}

    static constexpr unsigned kDropHeldCopies = CMacroEngine::kDropHeldCopies;
    static constexpr unsigned kClearReleased = CMacroEngine::kClearReleased;

    bool ScanKeys() { return e.ScanKeys(); }
    bool ScanTriggerKeys(const KeySlots& trigger) { return e.ScanTriggerKeys(trigger); }
    int FindFreeSlot() const { return e.FindFreeSlot(); }
    bool IsHeld(KeyCode code) const { return e.IsHeld(code); }
    bool IsReleased(KeyCode code) const { return e.IsReleased(code); }
    bool IsSoleRelease(KeyCode code) const { return e.IsSoleRelease(code); }
    bool IsComboReleased() const { return e.IsComboReleased(); }
    void TidySlots(unsigned tidyFlags) { e.TidySlots(tidyFlags); }
    void ResetKeySlots() { e.ResetKeySlots(); }
    // The caller owns the macro that comes back; ignoring the result destroys it.
    std::unique_ptr<CMacro> TakeMacroForReleased() { return e.TakeMacroForReleased(); }
    bool IsTriggerHeld(const CMacro& macro) const { return e.IsTriggerHeld(macro); }
    void StampDelay(MACROEVENT* event) { e.StampDelay(event); }
    void ReleasePressedKeys() { e.ReleasePressedKeys(); }
    void IdleTick() { e.IdleTick(); }
    void RecordTick() { e.RecordTick(); }
    void StartPlayback(std::uint32_t cycles = 0) { e.StartPlayback(cycles); }
    void PlayTick() { e.PlayTick(); }
    // The pointer goes by reference, so if the engine points it at another event, the caller's own
    // variable changes too.
    void LogEvent(KeyCode code, bool down, MACROEVENT*& lastEvent) {
        e.LogEvent(code, down, lastEvent);
    }

private:
    // Declared ahead of the references below because members are initialised in declaration order
    // and these are all bound through it.
    CMacroEngine& e;

public:
    bool& m_bPlaying;
    bool& m_bRecording;
    Point& m_ptCursor;
    Point& m_ptLastMouse;
    KeySlots& m_held;
    KeySlots& m_released;
    KeySlots& m_downLogged;
    std::uint32_t& m_dwLastTick;
    // The harness appends to this store directly and counts m_pCurMacro as one more macro when
    // that is set.
    std::vector<std::unique_ptr<CMacro>>& m_macros;
    std::unique_ptr<CMacro>& m_pCurMacro;
    std::size_t& m_posPlay;
    std::vector<KeyCode>& m_pressedKeys;
    std::uint32_t& m_dwPlayTick;
    std::uint64_t& m_qwPlayClock;
    std::uint64_t& m_qwPlayDue;
    bool& m_bFineTiming;
    KeyCode& m_nCleanKey;
    KeyCode& m_nSetupKey;
};

// Takes a const engine so that read-only helpers can call it. The engine must outlive the view.
inline CMacroEngineTestAccess Inside(const CMacroEngine& engine) {
    return CMacroEngineTestAccess(engine);
}

} // namespace loopdeck
