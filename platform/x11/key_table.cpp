#include "platform/x11/key_table.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <algorithm>
#include <bitset>
#include <charconv>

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
    // Not AltGr (ISO_Level3_Shift): played with it, Alt would turn AltGr+Q
    // from "@" into a shortcut that toolkits take for themselves.
    {0x12, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R}},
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

constexpr KeyCode kOem1 = 0xBA, kOemPlus = 0xBB, kOemComma = 0xBC, kOemMinus = 0xBD,
                  kOemPeriod = 0xBE, kOem2 = 0xBF, kOem3 = 0xC0, kOem4 = 0xDB, kOem5 = 0xDC,
                  kOem6 = 0xDD, kOem7 = 0xDE, kOem8 = 0xDF, kOem102 = 0xE2;

constexpr std::array<std::string_view, kTypingKeyCount> kTypingKeys = {
    "TLDE", "AE01", "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09", "AE10", "AE11",
    "AE12", "AD01", "AD02", "AD03", "AD04", "AD05", "AD06", "AD07", "AD08", "AD09", "AD10", "AD11",
    "AD12", "AC01", "AC02", "AC03", "AC04", "AC05", "AC06", "AC07", "AC08", "AC09", "AC10", "AC11",
    "BKSL", "LSGT", "AB01", "AB02", "AB03", "AB04", "AB05", "AB06", "AB07", "AB08", "AB09", "AB10"};

using LayoutRow = std::array<KeyCode, kTypingKeyCount>;

// The codes of Windows' own keyboard layouts, one line per row of keys: the
// digit row with the key left of 1, the three letter rows (the home row ends
// with the key left of Return on ISO keyboards, BKSL), the last one beginning
// with the key beside Left Shift. The letters and digits go by what the key
// prints; the other keys' codes are the layout's own choice.
// clang-format off
constexpr LayoutRow kUs = {
    kOem3,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', kOemMinus, kOemPlus,
             'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', kOem4, kOem6,
             'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', kOem1, kOem7, kOem5,
    kOem102, 'Z', 'X', 'C', 'V', 'B', 'N', 'M', kOemComma, kOemPeriod, kOem2};
// German, and Austria's German layout, which is the same.
constexpr LayoutRow kGerman = {
    kOem5,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', kOem4, kOem6,
             'Q', 'W', 'E', 'R', 'T', 'Z', 'U', 'I', 'O', 'P', kOem1, kOemPlus,
             'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', kOem3, kOem7, kOem2,
    kOem102, 'Y', 'X', 'C', 'V', 'B', 'N', 'M', kOemComma, kOemPeriod, kOemMinus};
constexpr LayoutRow kFrench = {
    kOem7,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', kOem4, kOemPlus,
             'A', 'Z', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', kOem6, kOem1,
             'Q', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 'M', kOem3, kOem5,
    kOem102, 'W', 'X', 'C', 'V', 'B', 'N', kOemComma, kOemPeriod, kOem2, kOem8};
// Spanish and Italian put their codes where German does, on a QWERTY row.
constexpr LayoutRow kSpanishItalian = {
    kOem5,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', kOem4, kOem6,
             'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', kOem1, kOemPlus,
             'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', kOem3, kOem7, kOem2,
    kOem102, 'Z', 'X', 'C', 'V', 'B', 'N', 'M', kOemComma, kOemPeriod, kOemMinus};
// Swiss German; Swiss French has the same codes.
constexpr LayoutRow kSwiss = {
    kOem2,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', kOem4, kOem6,
             'Q', 'W', 'E', 'R', 'T', 'Z', 'U', 'I', 'O', 'P', kOem1, kOem3,
             'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', kOem7, kOem5, kOem8,
    kOem102, 'Y', 'X', 'C', 'V', 'B', 'N', 'M', kOemComma, kOemPeriod, kOemMinus};
constexpr LayoutRow kUk = {
    kOem8,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', kOemMinus, kOemPlus,
             'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', kOem4, kOem6,
             'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', kOem1, kOem3, kOem7,
    kOem5,   'Z', 'X', 'C', 'V', 'B', 'N', 'M', kOemComma, kOemPeriod, kOem2};
// clang-format on

struct LayoutTable {
    std::string_view name; // the XKB layout, whatever its variant
    const LayoutRow* codes;
};
// The US-international layouts (us(intl), us(alt-intl)) keep every code
// where US has it, as Windows' own US-international layout does.
constexpr LayoutTable kLayouts[] = {
    {"us", &kUs},
    {"de", &kGerman},
    {"at", &kGerman},
    {"fr", &kFrench},
    {"es", &kSpanishItalian},
    {"it", &kSpanishItalian},
    {"ch", &kSwiss},
    {"gb", &kUk},
};

// The keys that a server's keymap adds for modifiers (<LVL3>, <MDSW> and
// the like): they carry a modifier's keysym, but no one can press them, so a
// code plays on them only when no real key has it.
constexpr std::string_view kVirtualKeys[] = {"LVL3", "LVL5", "MDSW", "ALT", "META", "SUPR", "HYPR"};

// The code of a Latin letter keysym, else 0.
KeyCode LetterCode(Keysym sym) {
    if (sym >= XK_a && sym <= XK_z) {
        return static_cast<KeyCode>('A' + (sym - XK_a));
    }
    if (sym >= XK_A && sym <= XK_Z) {
        return static_cast<KeyCode>('A' + (sym - XK_A));
    }
    return 0;
}

// The code each key of the typing block reads as, by keycode (0: the keysym
// decides). A layout's table holds when the keymap's letters stand where it
// has them; a variant that moves them (Dvorak, Colemak, Bepo) or a layout
// without a table keeps its letters and takes the US codes for its other
// keys, as Windows does for layouts not written in Latin letters, unless
// that gave two keys one code: then every key goes by its keysym.
std::array<KeyCode, 256> TypingBlockCodes(const KeyMapping& mapping,
                                          const KeyboardLayout& keyboard) {
    std::array<KeyCode, 256> codes{};
    std::array<int, kTypingKeyCount> keycodes{};
    bool any = false;
    for (std::size_t i = 0; i < kTypingKeyCount; ++i) {
        auto found = keyboard.keys.find(std::string(kTypingKeys[i]));
        if (found == keyboard.keys.end() && kTypingKeys[i] == "BKSL") {
            found = keyboard.keys.find("AC12");
        }
        // A key with no keysym at all is not on this keyboard.
        if (found != keyboard.keys.end() && found->second > 0 && found->second < 256 &&
            !mapping.IsEmpty(found->second) && mapping.At(found->second, 0) != 0) {
            keycodes[i] = found->second;
            any = true;
        }
    }
    if (!any) {
        return codes;
    }
    auto letterOf = [&](int keycode) {
        const auto kc = static_cast<std::size_t>(keycode);
        return LetterCode(keyboard.levelOne.empty()       ? mapping.At(keycode, 0)
                          : kc < keyboard.levelOne.size() ? keyboard.levelOne[kc]
                                                          : 0);
    };
    LayoutRow chosen{};
    const auto table = LayoutCodes(keyboard.layout);
    bool fits = !table.empty();
    for (std::size_t i = 0; i < kTypingKeyCount && fits; ++i) {
        const KeyCode letter = keycodes[i] != 0 ? letterOf(keycodes[i]) : 0;
        fits = letter == 0 || letter == table[i];
    }
    if (fits) {
        std::copy(table.begin(), table.end(), chosen.begin());
    } else {
        std::bitset<256> taken;
        for (std::size_t i = 0; i < kTypingKeyCount; ++i) {
            if (keycodes[i] == 0) {
                continue;
            }
            const KeyCode letter = letterOf(keycodes[i]);
            chosen[i] = letter != 0 ? letter : kUs[i];
            if (taken.test(chosen[i])) {
                return codes;
            }
            taken.set(chosen[i]);
        }
    }
    for (std::size_t i = 0; i < kTypingKeyCount; ++i) {
        if (keycodes[i] != 0) {
            codes[static_cast<std::size_t>(keycodes[i])] = chosen[i];
        }
    }
    return codes;
}

bool IsKeypad(Keysym sym) {
    return sym >= XK_KP_Space && sym <= XK_KP_Equal;
}

bool Lists(KeyCode code, Keysym sym) {
    const auto syms = KeysymsOfCode(code);
    return std::find(syms.begin(), syms.end(), sym) != syms.end();
}

} // namespace

std::span<const std::string_view, kTypingKeyCount> TypingKeyNames() {
    return kTypingKeys;
}

std::span<const KeyCode> LayoutCodes(std::string_view layout) {
    const std::string_view name = layout.substr(0, layout.find('('));
    for (const auto& entry : kLayouts) {
        if (entry.name == name) {
            return *entry.codes;
        }
    }
    return {};
}

std::string LayoutOfGroup(std::string_view symbolsName, int group) {
    // The model's part ("pc") comes first, then the layouts, the second and
    // later ones with the number of their group ("de:2"), then the parts of
    // the options ("inet(evdev)", "group(alt_shift_toggle)").
    bool sawFirstLayout = false;
    std::size_t start = 0;
    for (int part = 0; start <= symbolsName.size(); ++part) {
        const std::size_t end =
            std::min(symbolsName.find_first_of("+|", start), symbolsName.size());
        std::string_view piece = symbolsName.substr(start, end - start);
        start = end + 1;
        int pieceGroup = 0; // none given
        if (const auto colon = piece.rfind(':'); colon != std::string_view::npos) {
            const auto digits = piece.substr(colon + 1);
            std::from_chars(digits.data(), digits.data() + digits.size(), pieceGroup);
            piece = piece.substr(0, colon);
        }
        if (piece.empty() || (part == 0 && piece.substr(0, piece.find('(')) == "pc")) {
            continue;
        }
        if (pieceGroup == 0 && !sawFirstLayout) {
            pieceGroup = 1;
            sawFirstLayout = true;
        }
        if (pieceGroup == group + 1) {
            return std::string(piece);
        }
    }
    return {};
}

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

KeyTable::KeyTable(const KeyMapping& mapping, const KeyboardLayout& keyboard) {
    Resolve(mapping, keyboard, false, m_sides[0]);
    Resolve(mapping, keyboard, true, m_sides[1]);
}

void KeyTable::Resolve(const KeyMapping& mapping, const KeyboardLayout& keyboard, bool numLock,
                       Side& side) {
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
    // The typing block reads by the layout's table, and a code it gives a key
    // is that key's alone.
    const std::array<KeyCode, 256> typing = TypingBlockCodes(mapping, keyboard);
    std::bitset<256> tableCodes;
    for (KeyCode code : typing) {
        if (code != 0) {
            tableCodes.set(code);
        }
    }
    std::bitset<256> virtualKey;
    for (std::string_view name : kVirtualKeys) {
        const auto found = keyboard.keys.find(std::string(name));
        if (found != keyboard.keys.end() && found->second >= 0 && found->second < 256) {
            virtualKey.set(static_cast<std::size_t>(found->second));
        }
    }
    auto add = [&](int code, int kc) {
        side.keycodesOfCode[code].Add(static_cast<std::uint8_t>(kc));
        side.codesOfKeycode[kc].Add(static_cast<std::uint8_t>(code));
    };
    // Keycodes by code, the real keys before the virtual ones and each in the
    // order of the code's keysyms, so that a code is played on the key that
    // carries its first keysym.
    for (int code = 1; code < 256; ++code) {
        if (tableCodes.test(static_cast<std::size_t>(code))) {
            for (int kc = first; kc <= last; ++kc) {
                if (typing[static_cast<std::size_t>(kc)] == code) {
                    add(code, kc);
                }
            }
            continue;
        }
        for (bool virtualPass : {false, true}) {
            for (Keysym sym : KeysymsOfCode(static_cast<KeyCode>(code))) {
                for (int kc = first; kc <= last; ++kc) {
                    const auto k = static_cast<std::size_t>(kc);
                    if (typing[k] == 0 && virtualKey.test(k) == virtualPass && produced[k] == sym) {
                        add(code, kc);
                    }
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
