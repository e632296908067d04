// Helpers for the worksheet tests: the engine state that a worksheet holds,
// as one comparable value.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/macro_engine.h"
#include "tests/support/engine_test_access.h"

namespace loopdeck {

inline void PrintTo(const MACROEVENT& e, std::ostream* os) {
    *os << "{" << unsigned{e.bVk} << "," << unsigned{e.bDown} << "," << e.nX << "," << e.nY
        << "," << e.dwDelay << "}";
}

namespace testing {

struct SheetMacro {
    KeySlots keys{};
    std::vector<MACROEVENT> events;
    friend bool operator==(const SheetMacro&, const SheetMacro&) = default;
};

// What a worksheet holds: the two hotkeys and the macros of m_macros.
struct Sheet {
    KeyCode setup = kDefaultSetupKey;
    KeyCode clean = kDefaultCleanKey;
    std::vector<SheetMacro> macros;
    friend bool operator==(const Sheet&, const Sheet&) = default;
};

inline void PrintTo(const SheetMacro& m, std::ostream* os) {
    *os << "***";
    for (KeyCode k : m.keys)
        *os << unsigned{k} << " ";
    for (const MACROEVENT& e : m.events)
        PrintTo(e, os);
}

inline void PrintTo(const Sheet& s, std::ostream* os) {
    *os << "setup " << unsigned{s.setup} << " clean " << unsigned{s.clean} << " [";
    for (const SheetMacro& m : s.macros) {
        PrintTo(m, os);
        *os << "; ";
    }
    *os << "]";
}

inline Sheet Snapshot(const CMacroEngine& engine) {
    Sheet sheet{engine.SetupKey(), engine.CleanKey(), {}};
    for (const auto& macro : Inside(engine).m_macros)
        sheet.macros.push_back({macro->m_keys, macro->m_events});
    return sheet;
}

// Puts the sheet's hotkeys and macros into the engine, replacing its macros.
inline void Fill(CMacroEngine& engine, const Sheet& sheet) {
    engine.SetSetupKey(sheet.setup);
    engine.SetCleanKey(sheet.clean);
    Inside(engine).m_macros.clear();
    for (const SheetMacro& m : sheet.macros) {
        Inside(engine).m_macros.push_back(std::make_unique<CMacro>(m.keys));
        Inside(engine).m_macros.back()->m_events = m.events;
    }
}

inline MACROEVENT Event(unsigned vk, unsigned down, std::int32_t x, std::int32_t y,
                        std::uint32_t delay) {
    return {static_cast<std::uint8_t>(vk), static_cast<std::uint8_t>(down), x, y, delay};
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

} // namespace testing
} // namespace loopdeck
