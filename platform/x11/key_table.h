// Windows virtual-key codes against the X keymap, without a display.
//
// Worksheets hold virtual-key codes, so the X edition reads and plays the same
// files: every code stands for one or more X keysyms, and a keymap (as the
// server reports it, a row of keysyms per keycode) says which keycodes carry
// them. A key reads as every code that lists the keysym it produces unshifted;
// Left Ctrl is both 17 (Ctrl) and 162 (Left Ctrl), as on Windows. Keypad keys
// follow Num Lock, so the table is resolved for both Num Lock states.
//
// The keys of the typing block are the exception: Windows names them by where
// they are in the layout, not by one keysym each (the German u-umlaut key is
// 186, the same code as the semicolon key of a US keyboard, which stands in
// the same row elsewhere). Those keys take their codes from a table of the
// active XKB layout, found by the keys' XKB names.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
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

// The keys of the typing block by XKB name, in the order of a layout's codes:
// TLDE, AE01 to AE12, AD01 to AD12, AC01 to AC11, BKSL, LSGT, AB01 to AB10.
inline constexpr std::size_t kTypingKeyCount = 48;
std::span<const std::string_view, kTypingKeyCount> TypingKeyNames();

// The codes Windows gives the typing block in `layout` (an XKB layout with its
// variant, "de", "ch(fr)", "us(intl)"), in the order of TypingKeyNames(); an
// empty span for a layout without a table of its own.
std::span<const KeyCode> LayoutCodes(std::string_view layout);

// The layout of XKB group `group` (0 to 3) in a keymap's symbols name, such as
// "pc+us+de:2+inet(evdev)"; empty when the name has none for that group.
std::string LayoutOfGroup(std::string_view symbolsName, int group);

// The keyboard as XKB describes it beyond the core keymap: which keycode has
// which key name, and the layout of the active group.
struct KeyboardLayout {
    std::string layout;              // "de(nodeadkeys)"; empty: unknown
    std::map<std::string, int> keys; // keycode by XKB key name ("AD11", "RALT", "LVL3")
    std::vector<Keysym> levelOne;    // by keycode: the active group's unshifted keysym;
                                     // empty: the keymap's first column
};

// Codes by keycode and keycodes by code, for one keymap.
class KeyTable {
public:
    // A few keycodes may carry the same keysym (two Shift keys, Return and
    // keypad Enter); more than this many are not tracked.
    static constexpr std::size_t kMaxPerEntry = 6;

    KeyTable() = default; // resolves nothing
    // Without key names the typing block reads by keysyms like every key.
    explicit KeyTable(const KeyMapping& mapping, const KeyboardLayout& keyboard = {});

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
    void Resolve(const KeyMapping& mapping, const KeyboardLayout& keyboard, bool numLock,
                 Side& side);
    std::array<Side, 2> m_sides; // [0] Num Lock off, [1] on
};

} // namespace loopdeck::x11
