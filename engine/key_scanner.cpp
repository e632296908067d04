// The key-state scanner: which keys and mouse buttons went down and came up
// since the last look, kept in five parallel slots.
#include <algorithm>

#include "engine/macro_engine.h"

namespace loopdeck {

bool CMacroEngine::ScanReleases() {
    // A held key that reads up moves to the released slot of the same index.
    bool changed = false;
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_held[i] != 0 && m_services.KeyState(m_held[i]) == 0) {
            m_released[i] = m_held[i];
            m_held[i] = 0;
            changed = true;
        }
    }
    return changed;
}

// Each new key takes the lowest free slot, so a key still held or a release
// not yet consumed is never overwritten, and with all five slots in use no
// further key is seen until one frees.

bool CMacroEngine::ScanTriggerKeys(const KeySlots& trigger) {
    bool changed = ScanReleases();
    int slot = FindFreeSlot();
    for (const KeyCode code : trigger) {
        if (slot < 0)
            break;
        // A key held since an earlier scan keeps its slot: entered again, it
        // would take the free slot that a trigger key pressed later needs,
        // and people hold the modifiers of a long trigger before the rest.
        if (code == 0 || IsHeld(code) || m_services.KeyState(code) == 0)
            continue;
        m_held[slot] = code;
        changed = true;
        slot = FindFreeSlot();
    }
    return changed;
}

bool CMacroEngine::ScanKeys(bool followDrag) {
    const bool released = ScanReleases();
    return SweepNewKeys(followDrag) || released;
}

bool CMacroEngine::SweepNewKeys(bool followDrag) {
    bool changed = false;
    int slot = FindFreeSlot();
    for (int c = 1; c <= kLastSweptKey && slot >= 0; ++c) {
        const auto code = static_cast<KeyCode>(c);
        if (m_services.KeyState(code) == 0)
            continue;
        bool moved = false;
        if (followDrag && IsMouseButton(code)) {
            // A button held while the cursor moves is entered again in a further
            // slot, which the recorder logs as one more press at the new place.
            const Point pt = TickCursor();
            if (pt != m_ptLastMouse) {
                m_ptLastMouse = pt;
                moved = true;
            }
        }
        if (!IsHeld(code) || moved) {
            m_held[slot] = code;
            changed = true;
            slot = FindFreeSlot();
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

void CMacroEngine::TidySlots(unsigned tidyFlags) {
    if (tidyFlags & kClearReleased)
        m_released.fill(0);
    if (!(tidyFlags & kDropHeldCopies))
        return;
    for (int i = 0; i < kSlotCount; ++i) {
        // Counted on the array as it stands now, so of several equal codes only
        // the one in the highest slot survives.
        if (std::count(m_held.begin(), m_held.end(), m_held[i]) > 1)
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

} // namespace loopdeck
