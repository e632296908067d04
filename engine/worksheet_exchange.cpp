// Save and Load pass the macros through the worksheet's plain data: the
// worksheet code knows nothing of the engine, and the engine nothing of files.
#include <type_traits>

#include "engine/macro_engine.h"

namespace loopdeck {

static_assert(kSlotCount == worksheet::kTriggerSlots);
static_assert(std::is_same_v<KeySlots, worksheet::TriggerKeys>);

namespace {

worksheet::Macro& Copy(worksheet::Worksheet& sheet, const CMacro& macro) {
    worksheet::Macro& out = sheet.macros.emplace_back();
    out.keys = macro.m_keys;
    out.events = macro.m_events;
    out.name = macro.m_name;
    out.repeat = macro.m_repeat;
    out.speed = macro.m_speed;
    out.playWhileHeld = macro.m_playWhileHeld;
    return out;
}

} // namespace

worksheet::Worksheet CMacroEngine::ExportWorksheet() const {
    worksheet::Worksheet sheet;
    sheet.setupKey = m_nSetupKey;
    sheet.cleanKey = m_nCleanKey;
    sheet.macros.reserve(m_macros.size() + 1);
    for (const auto& macro : m_macros) {
        if (macro)
            Copy(sheet, *macro);
    }
    // A macro that plays is out of the list only until its playback stops;
    // it then goes back to the tail, which is where it is written. It stays
    // where it is: the sheet gets a copy.
    if (m_bPlaying && m_pCurMacro)
        Copy(sheet, *m_pCurMacro);
    return sheet;
}

worksheet::Worksheet CMacroEngine::ExportWorksheetWithRecording() const {
    worksheet::Worksheet sheet = ExportWorksheet();
    if (!IsRecording())
        return sheet;
    worksheet::Macro& macro = Copy(sheet, *m_pCurMacro);
    if (!macro.events.empty()) {
        // As StampDelay at the setup key's release; a hold's time (a pick, a
        // lock, a window of Loopdeck's own) is no pause of the macro.
        std::uint32_t now = m_services.TickCount();
        if (m_bLocked)
            now = m_dwPickStart;
        macro.events.back().dwDelay = now - m_dwLastTick;
    }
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
        macro->m_name = std::move(read.name);
        macro->m_repeat = read.repeat;
        macro->m_speed = read.speed;
        // The reader refuses it to a macro that sends its own trigger's keys.
        macro->m_playWhileHeld =
            read.playWhileHeld && !worksheet::SendsOwnTriggerKey(read.keys, macro->m_events);
        m_macros.push_back(std::move(macro));
    }
    sheet.macros.clear();
}

} // namespace loopdeck
