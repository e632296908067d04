// The key-state scanner: which keys and mouse buttons went down and came up
// since the last look, kept in five parallel slots.
#include <algorithm>

#include "engine/macro_engine.h"

namespace loopdeck {

bool CMacroEngine::ScanKeys(const KeyCode* trigger) {
    bool changed = false;

    // Release pass: a held key that reads up moves to the released slot of the
    // same index.
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_held[i] != 0 && m_services.KeyState(m_held[i]) == 0) {
            m_released[i] = m_held[i];
            m_held[i] = 0;
            changed = true;
        }
    }

    int slot = FindFreeSlot();
    if (slot < 0)
        return changed;

    // Each new key takes the lowest free slot, so a key still held or a release
    // not yet consumed is never overwritten, and with all five slots in use no
    // further key is seen until one frees.
    if (trigger != nullptr) {
        for (int j = 0; j < kSlotCount; ++j) {
            const KeyCode code = trigger[j];
            // A key held since an earlier scan keeps its slot: entered again, it
            // would take the free slot that a trigger key pressed later needs,
            // and people hold the modifiers of a long trigger before the rest.
            if (code == 0 || IsHeld(code) || m_services.KeyState(code) == 0)
                continue;
            m_held[slot] = code;
            changed = true;
            slot = FindFreeSlot();
            if (slot < 0)
                return changed;
        }
        return changed;
    }

    for (int c = 1; c <= kLastSweptKey; ++c) {
        const auto code = static_cast<KeyCode>(c);
        if (m_services.KeyState(code) == 0)
            continue;
        bool moved = false;
        if (IsMouseButton(code)) {
            // A button held while the cursor moves is entered again in a further
            // slot, which the recorder logs as one more press at the new place.
            const Point pt = m_services.CursorPos();
            if (pt != m_ptLastMouse) {
                m_ptLastMouse = pt;
                moved = true;
            }
        }
        if (!IsHeld(code) || moved) {
            m_held[slot] = code;
            changed = true;
            slot = FindFreeSlot();
            if (slot < 0)
                return changed;
        }
    }
    return changed;
}

int CMacroEngine::FindFreeSlot() const {
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_held[i] == 0 && m_released[i] == 0)
            return i;
    }
    return -1;
}

bool CMacroEngine::IsHeld(KeyCode code) const {
    return std::find(m_held.begin(), m_held.end(), code) != m_held.end();
}

bool CMacroEngine::IsReleased(KeyCode code) const {
    return std::find(m_released.begin(), m_released.end(), code) != m_released.end();
}

bool CMacroEngine::IsSoleRelease(KeyCode code) const {
    const auto same = std::count(m_released.begin(), m_released.end(), code);
    const auto empty = std::count(m_released.begin(), m_released.end(), KeyCode{0});
    return same == 1 && empty == kSlotCount - 1;
}

bool CMacroEngine::IsComboReleased() const {
    for (KeyCode code : m_held) {
        if (code != 0)
            return false;
    }
    return std::any_of(m_released.begin(), m_released.end(), [](KeyCode c) { return c != 0; });
}

void CMacroEngine::TidySlots(bool clearReleased, bool dropDuplicates) {
    for (int i = 0; i < kSlotCount; ++i) {
        if (clearReleased)
            m_released[i] = 0;
        // Counted on the array as it stands now, so of several equal codes only
        // the one in the highest slot survives.
        if (dropDuplicates && std::count(m_held.begin(), m_held.end(), m_held[i]) > 1)
            m_held[i] = 0;
    }
}

void CMacroEngine::ResetKeySlots() {
    // Start again from the first code whenever one reads down, so the wait ends
    // only after one whole pass has found every key and button up.
    for (int c = 1; c <= kLastSweptKey; ++c) {
        if (m_services.KeyState(static_cast<KeyCode>(c)) != 0) {
            m_services.PauseBetweenPolls();
            c = 0;
        }
    }
    m_held.fill(0);
    m_released.fill(0);
}

KeyCode CMacroEngine::CaptureKey(const std::function<void(bool)>& prompt) {
    ResetKeySlots(); // the key that activated the button is not the answer
    if (prompt)
        prompt(true);

    KeyCode answer = 0;
    while (answer == 0) {
        ScanKeys();
        for (KeyCode code : m_released) {
            if (code != 0) {
                answer = code;
                break;
            }
        }
        if (answer == 0) {
            TidySlots(false, true);
            m_services.PauseBetweenPolls();
        }
    }

    ResetKeySlots(); // the rest of a combination comes up before the prompt goes
    if (prompt)
        prompt(false);
    return answer;
}

} // namespace loopdeck
