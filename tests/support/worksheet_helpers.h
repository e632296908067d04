// Helpers for the worksheet tests: the engine state that a worksheet holds,
// as one comparable value.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/macro_engine.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/pointer_events.h"
#include "tests/support/worksheet_exchange.h"
#include "worksheet/worksheet.h"
#include "worksheet/worksheet_data.h"

namespace loopdeck::worksheet {

// Found by argument-dependent lookup, so that failing comparisons print codes.
inline void PrintTo(const MacroEvent& e, std::ostream* os) {
    *os << "{" << unsigned{e.bVk} << "," << unsigned{e.bDown} << "," << e.nX << "," << e.nY << ","
        << e.dwDelay;
    if (e.nWheel != 0)
        *os << ",wheel " << e.nWheel;
    *os << "}";
}

inline void PrintTo(const Macro& m, std::ostream* os) {
    *os << "***";
    for (KeyCode k : m.keys)
        *os << unsigned{k} << " ";
    *os << "name \"" << m.name << "\" repeat " << m.repeat << " speed " << m.speed << " ";
    for (const MacroEvent& e : m.events)
        PrintTo(e, os);
}

inline void PrintTo(const Worksheet& s, std::ostream* os) {
    *os << "setup " << unsigned{s.setupKey} << " clean " << unsigned{s.cleanKey} << " [";
    for (const Macro& m : s.macros) {
        PrintTo(m, os);
        *os << "; ";
    }
    *os << "]";
}

} // namespace loopdeck::worksheet

namespace loopdeck::testing {

// What a worksheet holds: the two hotkeys and the macros.
using Sheet = worksheet::Worksheet;
using SheetMacro = worksheet::Macro;

// The hotkeys of a program that has loaded nothing yet.
inline Sheet StartingSheet() {
    return {kDefaultSetupKey, kDefaultCleanKey, {}};
}

// The engine's hotkeys and the macros of its store.
inline Sheet Snapshot(const CMacroEngine& engine) {
    Sheet sheet{Inside(engine).m_nSetupKey, Inside(engine).m_nCleanKey, {}};
    for (const auto& macro : Inside(engine).m_macros) {
        SheetMacro& m = sheet.macros.emplace_back();
        m.keys = macro->m_keys;
        m.events = macro->m_events;
        m.name = macro->m_name;
        m.repeat = macro->m_repeat;
        m.speed = macro->m_speed;
    }
    return sheet;
}

// Puts the sheet's hotkeys and macros into the engine, replacing its macros.
inline void Fill(CMacroEngine& engine, const Sheet& sheet) {
    Inside(engine).m_nSetupKey = sheet.setupKey;
    Inside(engine).m_nCleanKey = sheet.cleanKey;
    Inside(engine).m_macros.clear();
    for (const SheetMacro& m : sheet.macros) {
        Inside(engine).m_macros.push_back(std::make_unique<CMacro>(m.keys));
        Inside(engine).m_macros.back()->m_events = m.events;
        Inside(engine).m_macros.back()->m_name = m.name;
        Inside(engine).m_macros.back()->m_repeat = m.repeat;
        Inside(engine).m_macros.back()->m_speed = m.speed;
    }
}

inline MACROEVENT Event(unsigned vk, unsigned down, std::int32_t x, std::int32_t y,
                        std::uint32_t delay) {
    return {static_cast<std::uint8_t>(vk), static_cast<std::uint8_t>(down), x, y, delay};
}

// A macro without events with a name, a repeat count and a speed.
inline SheetMacro WithAttributes(const worksheet::TriggerKeys& keys, std::string name,
                                 std::uint32_t repeat = 0, std::uint32_t speed = 100) {
    SheetMacro macro(keys);
    macro.name = std::move(name);
    macro.repeat = repeat;
    macro.speed = speed;
    return macro;
}

// The worked example: two macros, the second with its code in slot 1.
inline const char* const kWorkedExample = "*144\r\n"
                                          "**145\r\n"
                                          "***17,112\r\n"
                                          "65,1,400,300,120\r\n"
                                          "65,0,400,300,500\r\n"
                                          "***,113\r\n"
                                          "1,1,-20,300,80\r\n"
                                          "1,0,-20,300,1000\r\n";

inline Sheet WorkedExampleSheet() {
    return {144,
            145,
            {{{17, 112, 0, 0, 0}, {Event(65, 1, 400, 300, 120), Event(65, 0, 400, 300, 500)}},
             {{0, 113, 0, 0, 0}, {Event(1, 1, -20, 300, 80), Event(1, 0, -20, 300, 1000)}}}};
}

} // namespace loopdeck::testing
