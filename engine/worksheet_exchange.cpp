// Save and Load pass the macros through the worksheet's plain data: the
// worksheet code knows nothing of the engine, and the engine nothing of files.
#include <type_traits>

#include "engine/macro_engine.h"

namespace loopdeck {

static_assert(kSlotCount == worksheet::kTriggerSlots);
static_assert(std::is_same_v<KeySlots, worksheet::TriggerKeys>);

worksheet::Worksheet CMacroEngine::ExportWorksheet() const {
    worksheet::Worksheet sheet;
    sheet.setupKey = m_nSetupKey;
    sheet.cleanKey = m_nCleanKey;
    sheet.macros.reserve(m_macros.size() + 1);
    for (const auto& macro : m_macros) {
        if (macro)
            sheet.macros.push_back({macro->m_keys, macro->m_events});
    }
    // A macro that plays is out of the list only until its playback stops;
    // it then goes back to the tail, which is where it is written. It stays
    // where it is: the sheet gets a copy.
    if (m_bPlaying && m_pCurMacro)
        sheet.macros.push_back({m_pCurMacro->m_keys, m_pCurMacro->m_events});
    return sheet;
}

void CMacroEngine::ImportWorksheet(worksheet::Worksheet&& sheet) {
    ResetAll();
    if (sheet.setupKey != 0)
        m_nSetupKey = sheet.setupKey;
    if (sheet.cleanKey != 0)
        m_nCleanKey = sheet.cleanKey;
    m_macros.reserve(sheet.macros.size());
    for (worksheet::Macro& read : sheet.macros) {
        auto macro = std::make_unique<CMacro>(read.keys);
        macro->m_events = std::move(read.events);
        m_macros.push_back(std::move(macro));
    }
    sheet.macros.clear();
}

} // namespace loopdeck
