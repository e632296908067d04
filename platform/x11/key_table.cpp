#include "platform/x11/key_table.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <algorithm>

namespace loopdeck::x11 {
namespace {

struct CodeKeysyms {
    KeyCode code;
    std::array<Keysym, 5> syms; // 0-terminated
};

// The codes of winuser.h and the keysyms of keysymdef.h and XF86keysym.h that
// the same keys carry. The first keysym is the one a code is played as; the
// keypad's navigation keysyms come second, so that Insert plays the Insert key
// while the keypad's 0 still reads as Insert with Num Lock off.
constexpr CodeKeysyms kFixedCodes[] = {
    {0x03, {XK_Break}},
    {0x08, {XK_BackSpace}},
    {0x09, {XK_Tab}},
    {0x0C, {XK_Clear, XK_KP_Begin}},
    {0x0D, {XK_Return, XK_KP_Enter}},
    {0x10, {XK_Shift_L, XK_Shift_R}},
    {0x11, {XK_Control_L, XK_Control_R}},
    {0x12, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R, XK_ISO_Level3_Shift}},
    {0x13, {XK_Pause}},
    {0x14, {XK_Caps_Lock}},
    {0x15, {XK_Hangul, XK_Hiragana_Katakana, XK_Kana_Shift}},
    {0x17, {XK_Hangul_Jeonja}},
    {0x19, {XK_Hangul_Hanja, XK_Kanji}},
    {0x1B, {XK_Escape}},
    {0x1C, {XK_Henkan_Mode}},
    {0x1D, {XK_Muhenkan}},
    {0x1F, {XK_Mode_switch}},
    {0x20, {XK_space}},
    {0x21, {XK_Prior, XK_KP_Prior}},
    {0x22, {XK_Next, XK_KP_Next}},
    {0x23, {XK_End, XK_KP_End}},
    {0x24, {XK_Home, XK_KP_Home}},
    {0x25, {XK_Left, XK_KP_Left}},
    {0x26, {XK_Up, XK_KP_Up}},
    {0x27, {XK_Right, XK_KP_Right}},
    {0x28, {XK_Down, XK_KP_Down}},
    {0x29, {XK_Select}},
    {0x2B, {XK_Execute}},
    {0x2C, {XK_Print}}, // Print Screen; X has no keysym for the old Print key (0x2A)
    {0x2D, {XK_Insert, XK_KP_Insert}},
    {0x2E, {XK_Delete, XK_KP_Delete}},
    {0x2F, {XK_Help}},
    {0x5B, {XK_Super_L}},
    {0x5C, {XK_Super_R}},
    {0x5D, {XK_Menu}},
    {0x5F, {XF86XK_Sleep}},
    {0x6A, {XK_KP_Multiply}},
    {0x6B, {XK_KP_Add}},
    {0x6C, {XK_KP_Separator}},
    {0x6D, {XK_KP_Subtract}},
    {0x6E, {XK_KP_Decimal}},
    {0x6F, {XK_KP_Divide}},
    {0x90, {XK_Num_Lock}},
    {0x91, {XK_Scroll_Lock}},
    {0xA0, {XK_Shift_L}},
    {0xA1, {XK_Shift_R}},
    {0xA2, {XK_Control_L}},
    {0xA3, {XK_Control_R}},
    {0xA4, {XK_Alt_L, XK_Meta_L}},
    {0xA5, {XK_Alt_R, XK_Meta_R, XK_ISO_Level3_Shift}}, // AltGr is the right Alt key
    {0xA6, {XF86XK_Back}},
    {0xA7, {XF86XK_Forward}},
    {0xA8, {XF86XK_Reload, XF86XK_Refresh}},
    {0xA9, {XF86XK_Stop}},
    {0xAA, {XF86XK_Search}},
    {0xAB, {XF86XK_Favorites}},
    {0xAC, {XF86XK_HomePage}},
    {0xAD, {XF86XK_AudioMute}},
    {0xAE, {XF86XK_AudioLowerVolume}},
    {0xAF, {XF86XK_AudioRaiseVolume}},
    {0xB0, {XF86XK_AudioNext}},
    {0xB1, {XF86XK_AudioPrev}},
    {0xB2, {XF86XK_AudioStop}},
    {0xB3, {XF86XK_AudioPlay, XF86XK_AudioPause}},
    {0xB4, {XF86XK_Mail}},
    {0xB5, {XF86XK_AudioMedia}},
    {0xB6, {XF86XK_MyComputer}},
    {0xB7, {XF86XK_Calculator}},
    // The punctuation keys by what a US keyboard prints on them; the plus
    // key of other layouts is the same code.
    {0xBA, {XK_semicolon}},
    {0xBB, {XK_equal, XK_plus}},
    {0xBC, {XK_comma}},
    {0xBD, {XK_minus}},
    {0xBE, {XK_period}},
    {0xBF, {XK_slash}},
    {0xC0, {XK_grave}},
    {0xDB, {XK_bracketleft}},
    {0xDC, {XK_backslash}},
    {0xDD, {XK_bracketright}},
    {0xDE, {XK_apostrophe}},
    {0xE2, {XK_less}}, // the extra key beside Left Shift
};

struct CodeTable {
    std::array<std::array<Keysym, 5>, 256> syms{};
    std::array<std::uint8_t, 256> counts{};

    constexpr void Set(int code, std::initializer_list<Keysym> list) {
        std::uint8_t n = 0;
        for (Keysym s : list) {
            syms[code][n++] = s;
        }
        counts[code] = n;
    }
    constexpr CodeTable() {
        for (const auto& entry : kFixedCodes) {
            std::uint8_t n = 0;
            while (n < entry.syms.size() && entry.syms[n] != 0) {
                ++n;
            }
            syms[entry.code] = entry.syms;
            counts[entry.code] = n;
        }
        for (int i = 0; i < 10; ++i) {
            Set('0' + i, {static_cast<Keysym>(XK_0 + i)});
            Set(0x60 + i, {static_cast<Keysym>(XK_KP_0 + i)});
        }
        for (int i = 0; i < 26; ++i) {
            Set('A' + i, {static_cast<Keysym>(XK_a + i), static_cast<Keysym>(XK_A + i)});
        }
        for (int i = 0; i < 24; ++i) {
            Set(0x70 + i, {static_cast<Keysym>(XK_F1 + i)});
        }
    }
};

constexpr CodeTable kCodes;

bool IsKeypad(Keysym sym) {
    return sym >= XK_KP_Space && sym <= XK_KP_Equal;
}

bool Lists(KeyCode code, Keysym sym) {
    const auto syms = KeysymsOfCode(code);
    return std::find(syms.begin(), syms.end(), sym) != syms.end();
}

} // namespace

std::span<const Keysym> KeysymsOfCode(KeyCode code) {
    return {kCodes.syms[code].data(), kCodes.counts[code]};
}

unsigned ButtonOfCode(KeyCode code) {
    switch (code) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 5:
        return 8;
    case 6:
        return 9;
    default:
        return 0;
    }
}

Keysym KeyMapping::At(int keycode, int index) const {
    if (keycode < minKeycode || keycode > maxKeycode || index < 0 || index >= symsPerKeycode) {
        return 0;
    }
    return syms[static_cast<std::size_t>((keycode - minKeycode) * symsPerKeycode + index)];
}

bool KeyMapping::IsEmpty(int keycode) const {
    if (keycode < minKeycode || keycode > maxKeycode) {
        return false;
    }
    for (int i = 0; i < symsPerKeycode; ++i) {
        if (At(keycode, i) != 0) {
            return false;
        }
    }
    return true;
}

void KeyTable::List::Add(std::uint8_t value) {
    if (size < items.size() &&
        std::find(items.begin(), items.begin() + size, value) == items.begin() + size) {
        items[size++] = value;
    }
}

KeyTable::KeyTable(const KeyMapping& mapping) {
    Resolve(mapping, false, m_sides[0]);
    Resolve(mapping, true, m_sides[1]);
}

void KeyTable::Resolve(const KeyMapping& mapping, bool numLock, Side& side) {
    // The keysym each key produces with no modifier held: the first of its row,
    // or with Num Lock on the second when that is a keypad keysym (the core
    // protocol's rule). A key whose first keysym no code lists (the digits of
    // a French layout, the letters of a Cyrillic first group) reads as the
    // first of its other keysyms that one does; keys without a first keysym
    // are the server's virtual modifier keys and read as nothing.
    std::array<Keysym, 256> produced{};
    const int first = std::max(mapping.minKeycode, 0);
    const int last = std::min(mapping.maxKeycode, 255);
    for (int kc = first; kc <= last; ++kc) {
        const Keysym base = mapping.At(kc, 0);
        const Keysym shifted = mapping.At(kc, 1);
        Keysym sym = numLock && IsKeypad(shifted) ? shifted : base;
        if (base != 0 && !IsKeypad(shifted)) {
            bool known = false;
            for (int code = 1; code < 256 && !known; ++code) {
                known = Lists(static_cast<KeyCode>(code), sym);
            }
            for (int i = 1; i < 4 && !known; ++i) {
                const Keysym other = mapping.At(kc, i);
                for (int code = 1; code < 256 && other != 0 && !known; ++code) {
                    if (Lists(static_cast<KeyCode>(code), other)) {
                        sym = other;
                        known = true;
                    }
                }
            }
        }
        produced[static_cast<std::size_t>(kc)] = sym;
    }
    // Keycodes by code in the order of the code's keysyms, so that a code is
    // played on the key that carries its first keysym.
    for (int code = 1; code < 256; ++code) {
        for (Keysym sym : KeysymsOfCode(static_cast<KeyCode>(code))) {
            for (int kc = first; kc <= last; ++kc) {
                if (produced[static_cast<std::size_t>(kc)] == sym) {
                    side.keycodesOfCode[code].Add(static_cast<std::uint8_t>(kc));
                    side.codesOfKeycode[kc].Add(static_cast<std::uint8_t>(code));
                }
            }
        }
    }
}

std::span<const std::uint8_t> KeyTable::KeycodesOf(KeyCode code, bool numLock) const {
    return m_sides[numLock ? 1 : 0].keycodesOfCode[code].View();
}

std::span<const KeyCode> KeyTable::CodesOf(unsigned keycode, bool numLock) const {
    if (keycode > 255) {
        return {};
    }
    return m_sides[numLock ? 1 : 0].codesOfKeycode[keycode].View();
}

int KeyTable::ResolvedCount(bool numLock) const {
    int n = 0;
    for (int code = 1; code < 256; ++code) {
        n += m_sides[numLock ? 1 : 0].keycodesOfCode[code].size != 0 ? 1 : 0;
    }
    return n;
}

int KeyTable::AssignedCount() {
    int n = 0;
    for (int code = 1; code < 256; ++code) {
        n += kCodes.counts[code] != 0 ? 1 : 0;
    }
    return n;
}

} // namespace loopdeck::x11
