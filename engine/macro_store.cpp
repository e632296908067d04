// The macro store and the operations that several modes share.
#include <algorithm>

#include "engine/macro_engine.h"

namespace loopdeck {

std::unique_ptr<CMacro> CMacroEngine::TakeMacroForReleased(bool skipPlayedWhileHeld) {
    const auto releasedSlots =
        std::count_if(m_released.begin(), m_released.end(), [](KeyCode c) { return c != 0; });

    for (auto it = m_macros.begin(); it != m_macros.end(); ++it) {
        if (!*it || (skipPlayedWhileHeld && (*it)->m_playWhileHeld))
            continue;
        // Slots are counted, not distinct codes: a trigger {17, 17} matches two
        // released slots of which one holds 17, and a drag's repeated button
        // entries do not match a click of that button.
        long triggerCodes = 0;
        bool allReleased = true;
        for (KeyCode code : (*it)->m_keys) {
            if (code == 0)
                continue;
            ++triggerCodes;
            if (!IsReleased(code)) {
                allReleased = false;
                break;
            }
        }
        if (allReleased && triggerCodes == releasedSlots) {
            std::unique_ptr<CMacro> macro = std::move(*it);
            m_macros.erase(it);
            return macro;
        }
    }
    return nullptr;
}

bool CMacroEngine::IsTriggerHeld(const CMacro& macro) const {
    for (KeyCode code : macro.m_keys) {
        if (code != 0 && !IsHeld(code))
            return false;
    }
    return true;
}

void CMacroEngine::StampDelay(MACROEVENT* event) {
    const std::uint32_t now = m_services.TickCount();
    if (event != nullptr)
        event->dwDelay = now - m_dwLastTick; // unsigned: right across a wrap of the clock
    m_dwLastTick = now;
}

void CMacroEngine::ReleasePressedKeys() {
    m_ptCursor = m_services.CursorPos();
    SendPressedKeyReleases(m_ptCursor);
    std::vector<KeyCode>().swap(m_pressedKeys); // empty, its storage given back
}

void CMacroEngine::SendPressedKeyReleases(Point at) noexcept {
    // Latest press first; a code pressed twice is released twice.
    for (auto it = m_pressedKeys.rbegin(); it != m_pressedKeys.rend(); ++it) {
        if (IsMouseButton(*it))
            m_services.SendMouseButton(ButtonFlag(*it, false), at);
        else
            m_services.SendKeyUp(*it);
    }
}

bool CMacroEngine::SetMacroName(std::size_t index, std::string_view name) {
    if (index >= m_macros.size() || !m_macros[index] ||
        (!name.empty() && !worksheet::IsWritableName(name)))
        return false;
    if (m_macros[index]->m_name != name)
        ++m_nRevision;
    m_macros[index]->m_name = name;
    return true;
}

bool CMacroEngine::SetMacroRepeat(std::size_t index, std::uint32_t repeat) {
    if (index >= m_macros.size() || !m_macros[index] || !worksheet::IsValidRepeat(repeat))
        return false;
    if (m_macros[index]->m_repeat != repeat)
        ++m_nRevision;
    m_macros[index]->m_repeat = repeat;
    return true;
}

bool CMacroEngine::SetMacroSpeed(std::size_t index, std::uint32_t speed) {
    if (index >= m_macros.size() || !m_macros[index] || !worksheet::IsValidSpeed(speed))
        return false;
    if (m_macros[index]->m_speed != speed)
        ++m_nRevision;
    m_macros[index]->m_speed = speed;
    return true;
}

bool CMacroEngine::SetMacroPlayWhileHeld(std::size_t index, bool held) {
    if (index >= m_macros.size() || !m_macros[index])
        return false;
    CMacro& macro = *m_macros[index];
    if (held && worksheet::SendsOwnTriggerKey(macro.m_keys, macro.m_events))
        return false;
    if (macro.m_playWhileHeld != held)
        ++m_nRevision;
    macro.m_playWhileHeld = held;
    return true;
}

bool CMacroEngine::DeleteMacro(std::size_t index) {
    if (m_bRecording || index >= m_macros.size() || !m_macros[index])
        return false;
    // The store keeps its capacity, which is the room kept for the macro
    // that is out of it.
    m_macros.erase(m_macros.begin() + static_cast<std::ptrdiff_t>(index));
    ++m_nRevision;
    return true;
}

} // namespace loopdeck
