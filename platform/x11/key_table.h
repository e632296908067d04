// Windows virtual-key codes against the X keymap, without a display.
//
// Worksheets hold virtual-key codes, so the X edition reads and plays the same
// files: every code stands for one or more X keysyms, and a keymap (as the
// server reports it, a row of keysyms per keycode) says which keycodes carry
// them. A key reads as every code that lists the keysym it produces unshifted;
// Left Ctrl is both 17 (Ctrl) and 162 (Left Ctrl), as on Windows. Keypad keys
// follow Num Lock, so the table is resolved for both Num Lock states.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/services.h"

namespace loopdeck::x11 {

using Keysym = std::uint32_t; // an X keysym; 0 is NoSymbol

// The keysyms a code stands for, the one it is played as first; empty for
// codes that no key produces (the mouse buttons among them).
std::span<const Keysym> KeysymsOfCode(KeyCode code);

// The X pointer button of a mouse-button code (1, 2, 4 and the two extra
// buttons 5 and 6), else 0. X numbers the middle button 2 and the right one 3.
unsigned ButtonOfCode(KeyCode code);

// The keyboard mapping as XGetKeyboardMapping returns it.
struct KeyMapping {
    int minKeycode = 8;
    int maxKeycode = 7; // empty
    int symsPerKeycode = 0;
    std::vector<Keysym> syms; // symsPerKeycode entries per keycode, from minKeycode

    Keysym At(int keycode, int index) const;
    bool IsEmpty(int keycode) const; // carries no keysym at all: free to lend out
};

// Codes by keycode and keycodes by code, for one keymap.
class KeyTable {
public:
    // A few keycodes may carry the same keysym (two Shift keys, Return and
    // keypad Enter); more than this many are not tracked.
    static constexpr std::size_t kMaxPerEntry = 6;

    KeyTable() = default; // resolves nothing
    explicit KeyTable(const KeyMapping& mapping);

    // The keycodes that read as `code`, the one to play it with first.
    std::span<const std::uint8_t> KeycodesOf(KeyCode code, bool numLock) const;
    // The codes that a press of `keycode` reads as.
    std::span<const KeyCode> CodesOf(unsigned keycode, bool numLock) const;
    // How many of the codes that stand for keysyms some key carries.
    int ResolvedCount(bool numLock) const;
    // How many codes stand for a keysym at all.
    static int AssignedCount();

private:
    struct List {
        std::uint8_t size = 0;
        std::array<std::uint8_t, kMaxPerEntry> items{};
        void Add(std::uint8_t value);
        std::span<const std::uint8_t> View() const { return {items.data(), size}; }
    };
    struct Side {
        std::array<List, 256> keycodesOfCode;
        std::array<List, 256> codesOfKeycode;
    };
    void Resolve(const KeyMapping& mapping, bool numLock, Side& side);
    std::array<Side, 2> m_sides; // [0] Num Lock off, [1] on
};

} // namespace loopdeck::x11
