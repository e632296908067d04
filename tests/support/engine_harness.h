// An engine wired to the fake platform as the dialog wires it to Windows, with
// the few helpers that the engine tests share.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/macro_engine.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/fake_platform.h"

namespace loopdeck::testing {

// Slot arrays as plain numbers, so that a failing comparison prints codes.
inline std::vector<int> Codes(const KeySlots& slots) {
    return {slots.begin(), slots.end()};
}
inline std::vector<int> Codes(const std::vector<KeyCode>& codes) {
    return {codes.begin(), codes.end()};
}

// Names the cases of a parameterised test after their `name` field.
struct CaseName {
    template <class Info> std::string operator()(const Info& param) const {
        return param.param.name;
    }
};

inline MACROEVENT Event(KeyCode vk, bool down, std::int32_t x = 0, std::int32_t y = 0,
                        std::uint32_t delay = 0) {
    MACROEVENT event;
    event.bVk = vk;
    event.bDown = down ? 1 : 0;
    event.nX = x;
    event.nY = y;
    event.dwDelay = delay;
    return event;
}

// A completed combination on the fake: the keys seen down by one tick of
// `timer`, then up by the next.
inline void PressAndRelease(FakePlatform& fake, std::initializer_list<KeyCode> keys,
                            unsigned timer) {
    for (KeyCode key : keys)
        fake.Press(key);
    fake.FireTimer(timer);
    for (KeyCode key : keys)
        fake.Release(key);
    fake.FireTimer(timer);
}

struct EngineHarness {
    FakePlatform fake;
    CMacroEngine engine{fake, &fake};

    EngineHarness() { fake.Attach(&engine); }

    void Press(std::initializer_list<KeyCode> keys) {
        for (KeyCode key : keys)
            fake.Press(key);
    }

    // Appends a macro at the tail of the store, as a worksheet load would.
    CMacro* AddMacro(const KeySlots& trigger, std::vector<MACROEVENT> events = {}) {
        auto macro = std::make_unique<CMacro>(trigger);
        macro->m_events = std::move(events);
        Inside(engine).m_macros.push_back(std::move(macro));
        return Inside(engine).m_macros.back().get();
    }

    // Presses the keys, lets one tick of `timer` see them down, releases them
    // and lets one more tick see them up: a completed combination.
    void Combo(std::initializer_list<KeyCode> keys, unsigned timer) {
        PressAndRelease(fake, keys, timer);
    }

    // Idle to Defining with the setup key, the way the user does it.
    void EnterDefining() {
        engine.Start();
        Combo({engine.SetupKey()}, TIMER_IDLE);
    }

    // Idle to Recording a new macro with this trigger.
    void EnterRecording(std::initializer_list<KeyCode> trigger) {
        EnterDefining();
        Combo(trigger, TIMER_RECORD);
    }

    // From the moment `entry` is logged, holds `key` down for `ms` and then
    // lets it up with the note "keys up", so that a wait for every key up
    // after that entry shows in the log as the note.
    void HoldAcross(const std::string& entry, KeyCode key = 90, std::uint64_t ms = 20) {
        fake.WhenLogged(entry, [this, key, ms] {
            fake.Press(key);
            fake.At(ms, [this, key] {
                fake.Release(key);
                fake.Note("keys up");
            });
        });
    }

    std::size_t MacroCount() const {
        return Inside(engine).m_macros.size() + (Inside(engine).m_pCurMacro ? 1 : 0);
    }
};

} // namespace loopdeck::testing
