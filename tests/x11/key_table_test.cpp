// The code table against a fixed keymap: which keys a code reads from, which
// key plays it, and how Num Lock, the left and right modifiers, AltGr and
// layouts other than US come out; the layouts' tables of the typing block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/x11/key_table.h"

namespace loopdeck::x11 {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Rows = std::map<int, std::vector<Keysym>>;

// Rows as XGetKeyboardMapping gives them: group 1 unshifted and shifted, then
// group 2.
KeyMapping MappingOf(const Rows& rows) {
    KeyMapping m;
    m.minKeycode = 8;
    m.maxKeycode = 255;
    m.symsPerKeycode = 4;
    m.syms.assign(248 * 4, 0);
    for (const auto& [kc, syms] : rows) {
        for (std::size_t i = 0; i < syms.size(); ++i) {
            m.syms[(kc - 8) * 4 + i] = syms[i];
        }
    }
    return m;
}

// Mostly the US keymap of the test display, with a French digit key, a
// Cyrillic key with a Latin second group, and a virtual Alt key of the kind
// the server adds (no unshifted keysym).
KeyMapping FixedKeymap() {
    const Rows rows = {
        {9, {XK_Escape}},
        {10, {XK_1, XK_exclam, XK_1, XK_exclam}},
        {11, {XK_eacute, XK_2}},
        {20, {XK_minus, XK_underscore}},
        {21, {XK_equal, XK_plus}},
        {36, {XK_Return}},
        {37, {XK_Control_L}},
        {38, {XK_a, XK_A, XK_a, XK_A}},
        {39, {XK_Cyrillic_yeru, XK_Cyrillic_YERU, XK_s, XK_S}},
        {50, {XK_Shift_L}},
        {62, {XK_Shift_R}},
        {63, {XK_KP_Multiply, XK_KP_Multiply}},
        {64, {XK_Alt_L, XK_Meta_L}},
        {77, {XK_Num_Lock}},
        {90, {XK_KP_Insert, XK_KP_0}},
        {91, {XK_KP_Delete, XK_KP_Decimal}},
        {94, {XK_less, XK_greater}},
        {104, {XK_KP_Enter}},
        {105, {XK_Control_R}},
        {108, {XK_Alt_R, XK_Meta_R}},
        {118, {XK_Insert}},
        {121, {XF86XK_AudioMute}},
        {204, {0, XK_Alt_L}},
    };
    return MappingOf(rows);
}

struct CodeCase {
    KeyCode code;
    bool numLock;
    std::vector<std::uint8_t> keycodes; // the first plays the code
};

TEST(KeyTable, CodesReadFromTheKeysCarryingTheirKeysyms) {
    const KeyTable table(FixedKeymap());
    const CodeCase cases[] =
        {
            {65, false, {38}},      {17, false, {37, 105}}, // Ctrl: either
            {162, false, {37}},                             // Left Ctrl
            {163, false, {105}},    {16, false, {50, 62}},
            {160, false, {50}},     {161, false, {62}},
            {18, false, {64, 108}}, // not the server's virtual Alt key 204
            {164, false, {64}},     {165, false, {108}},
            {13, false, {36, 104}}, // Return plays on the main key
            {45, false, {118, 90}}, // Insert: the keypad's 0 too, without Num Lock
            {45, true, {118}},      // ... and not with it
            {96, false, {}},        // keypad 0 needs Num Lock
            {96, true, {90}},       {110, true, {91}},   // keypad decimal point
            {46, false, {91}},                           // Delete
            {106, false, {63}},                          // keypad * whatever Num Lock says
            {106, true, {63}},      {0xE2, false, {94}}, // the key beside Left Shift
            {0xBB, false, {21}},                         // = on a US keyboard
            {0xAD, false, {121}},                        // volume mute
            {'2', false, {11}},                          // French digit row: the shifted keysym
            {'1', false, {10}},     {'S', false, {39}},  // Cyrillic first group, Latin second
            {0x87, false, {}},                           // F24: no key carries it
            {1, false, {}},                              // mouse buttons are no keys
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int(c.code) << " num lock " << c.numLock);
        EXPECT_THAT(table.KeycodesOf(c.code, c.numLock), ElementsAreArray(c.keycodes));
    }
}

TEST(KeyTable, KeysReadAsEveryCodeOfTheirKeysym) {
    const KeyTable table(FixedKeymap());
    EXPECT_THAT(table.CodesOf(37, false), ElementsAre(17, 162));
    EXPECT_THAT(table.CodesOf(50, false), ElementsAre(16, 160));
    EXPECT_THAT(table.CodesOf(108, false), ElementsAre(18, 165)); // Alt_R: a right Alt
    EXPECT_THAT(table.CodesOf(90, false), ElementsAre(45));
    EXPECT_THAT(table.CodesOf(90, true), ElementsAre(96));
    EXPECT_THAT(table.CodesOf(204, false), IsEmpty());
    EXPECT_THAT(table.CodesOf(9, false), ElementsAre(27));
    EXPECT_THAT(table.CodesOf(93, false), IsEmpty()); // an empty keycode
    EXPECT_THAT(table.CodesOf(300, false), IsEmpty());
}

TEST(KeyTable, EveryCodePlaysOnTheKeyOfItsFirstKeysym) {
    // One key for each keysym that some code lists, in code order.
    KeyMapping m;
    m.minKeycode = 8;
    m.symsPerKeycode = 1;
    std::map<Keysym, int> keyOf;
    for (int code = 1; code < 256; ++code) {
        for (Keysym sym : KeysymsOfCode(static_cast<KeyCode>(code))) {
            if (keyOf.emplace(sym, m.minKeycode + static_cast<int>(m.syms.size())).second) {
                m.syms.push_back(sym);
            }
        }
    }
    ASSERT_LE(m.syms.size(), 248u);
    m.maxKeycode = m.minKeycode + static_cast<int>(m.syms.size()) - 1;

    const KeyTable table(m);
    for (bool numLock : {false, true}) {
        for (int code = 1; code < 256; ++code) {
            const auto syms = KeysymsOfCode(static_cast<KeyCode>(code));
            if (syms.empty()) {
                continue;
            }
            const auto keycodes = table.KeycodesOf(static_cast<KeyCode>(code), numLock);
            SCOPED_TRACE(testing::Message() << "code " << code << " num lock " << numLock);
            ASSERT_FALSE(keycodes.empty());
            EXPECT_EQ(keycodes[0], keyOf[syms[0]]);
        }
    }
    EXPECT_EQ(table.ResolvedCount(false), KeyTable::AssignedCount());
}

TEST(KeyTable, MouseButtonsAndUnassignedCodes) {
    EXPECT_EQ(ButtonOfCode(1), 1u);
    EXPECT_EQ(ButtonOfCode(2), 3u); // right
    EXPECT_EQ(ButtonOfCode(4), 2u); // middle
    EXPECT_EQ(ButtonOfCode(5), 8u);
    EXPECT_EQ(ButtonOfCode(6), 9u);
    EXPECT_EQ(ButtonOfCode(3), 0u);
    EXPECT_EQ(ButtonOfCode(65), 0u);
    for (int code : {0, 1, 2, 4, 5, 6, 7, 0x0A, 0x2A, 0x92, 0xE3, 0xFF}) {
        EXPECT_THAT(KeysymsOfCode(static_cast<KeyCode>(code)), IsEmpty()) << code;
    }
    EXPECT_THAT(KeysymsOfCode('Q'), ElementsAre(XK_q, XK_Q));
}

TEST(KeyTable, EmptyTableResolvesNothing) {
    const KeyTable table;
    EXPECT_THAT(table.KeycodesOf(65, false), IsEmpty());
    EXPECT_EQ(table.ResolvedCount(true), 0);
    KeyMapping m = FixedKeymap();
    EXPECT_TRUE(m.IsEmpty(93));
    EXPECT_FALSE(m.IsEmpty(204));
    EXPECT_FALSE(m.IsEmpty(7)); // outside the range: not the server's to lend
    EXPECT_EQ(m.At(38, 1), static_cast<Keysym>(XK_A));
    EXPECT_EQ(m.At(38, 9), 0u);
}

} // namespace
} // namespace loopdeck::x11

namespace loopdeck::x11 {
namespace {

// The keycodes of the typing block on a PC keyboard under the evdev driver,
// in the order of TypingKeyNames().
constexpr std::array<int, kTypingKeyCount> kEvdevKeycodes = {
    49, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, // TLDE, AE01-AE12
    24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,     // AD01-AD12
    38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 51,     // AC01-AC11, BKSL
    94, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61};        // LSGT, AB01-AB10

using Block = std::array<Keysym, kTypingKeyCount>;

// The unshifted keysyms of the typing block in XKB's layouts.
constexpr Block kGermanKeys = {XK_dead_circumflex,
                               XK_1,
                               XK_2,
                               XK_3,
                               XK_4,
                               XK_5,
                               XK_6,
                               XK_7,
                               XK_8,
                               XK_9,
                               XK_0,
                               XK_ssharp,
                               XK_dead_acute,
                               XK_q,
                               XK_w,
                               XK_e,
                               XK_r,
                               XK_t,
                               XK_z,
                               XK_u,
                               XK_i,
                               XK_o,
                               XK_p,
                               XK_udiaeresis,
                               XK_plus,
                               XK_a,
                               XK_s,
                               XK_d,
                               XK_f,
                               XK_g,
                               XK_h,
                               XK_j,
                               XK_k,
                               XK_l,
                               XK_odiaeresis,
                               XK_adiaeresis,
                               XK_numbersign,
                               XK_less,
                               XK_y,
                               XK_x,
                               XK_c,
                               XK_v,
                               XK_b,
                               XK_n,
                               XK_m,
                               XK_comma,
                               XK_period,
                               XK_minus};
constexpr Block kFrenchKeys = {
    XK_twosuperior, XK_ampersand, XK_eacute,     XK_quotedbl,  XK_apostrophe, XK_parenleft,
    XK_minus,       XK_egrave,    XK_underscore, XK_ccedilla,  XK_agrave,     XK_parenright,
    XK_equal,       XK_a,         XK_z,          XK_e,         XK_r,          XK_t,
    XK_y,           XK_u,         XK_i,          XK_o,         XK_p,          XK_dead_circumflex,
    XK_dollar,      XK_q,         XK_s,          XK_d,         XK_f,          XK_g,
    XK_h,           XK_j,         XK_k,          XK_l,         XK_m,          XK_ugrave,
    XK_asterisk,    XK_less,      XK_w,          XK_x,         XK_c,          XK_v,
    XK_b,           XK_n,         XK_comma,      XK_semicolon, XK_colon,      XK_exclam};
constexpr Block kUsKeys = {XK_grave,      XK_1,         XK_2,     XK_3,           XK_4,
                           XK_5,          XK_6,         XK_7,     XK_8,           XK_9,
                           XK_0,          XK_minus,     XK_equal, XK_q,           XK_w,
                           XK_e,          XK_r,         XK_t,     XK_y,           XK_u,
                           XK_i,          XK_o,         XK_p,     XK_bracketleft, XK_bracketright,
                           XK_a,          XK_s,         XK_d,     XK_f,           XK_g,
                           XK_h,          XK_j,         XK_k,     XK_l,           XK_semicolon,
                           XK_apostrophe, XK_backslash, XK_less,  XK_z,           XK_x,
                           XK_c,          XK_v,         XK_b,     XK_n,           XK_m,
                           XK_comma,      XK_period,    XK_slash};
constexpr Block kDvorakKeys = {XK_grave,
                               XK_1,
                               XK_2,
                               XK_3,
                               XK_4,
                               XK_5,
                               XK_6,
                               XK_7,
                               XK_8,
                               XK_9,
                               XK_0,
                               XK_bracketleft,
                               XK_bracketright,
                               XK_apostrophe,
                               XK_comma,
                               XK_period,
                               XK_p,
                               XK_y,
                               XK_f,
                               XK_g,
                               XK_c,
                               XK_r,
                               XK_l,
                               XK_slash,
                               XK_equal,
                               XK_a,
                               XK_o,
                               XK_e,
                               XK_u,
                               XK_i,
                               XK_d,
                               XK_h,
                               XK_t,
                               XK_n,
                               XK_s,
                               XK_minus,
                               XK_backslash,
                               XK_less,
                               XK_semicolon,
                               XK_q,
                               XK_j,
                               XK_k,
                               XK_x,
                               XK_b,
                               XK_m,
                               XK_w,
                               XK_v,
                               XK_z};
// Russian: Cyrillic letters, with no Latin group behind them.
constexpr Block kRussianKeys = {XK_Cyrillic_io,
                                XK_1,
                                XK_2,
                                XK_3,
                                XK_4,
                                XK_5,
                                XK_6,
                                XK_7,
                                XK_8,
                                XK_9,
                                XK_0,
                                XK_minus,
                                XK_equal,
                                XK_Cyrillic_shorti,
                                XK_Cyrillic_tse,
                                XK_Cyrillic_u,
                                XK_Cyrillic_ka,
                                XK_Cyrillic_ie,
                                XK_Cyrillic_en,
                                XK_Cyrillic_ghe,
                                XK_Cyrillic_sha,
                                XK_Cyrillic_shcha,
                                XK_Cyrillic_ze,
                                XK_Cyrillic_ha,
                                XK_Cyrillic_hardsign,
                                XK_Cyrillic_ef,
                                XK_Cyrillic_yeru,
                                XK_Cyrillic_ve,
                                XK_Cyrillic_a,
                                XK_Cyrillic_pe,
                                XK_Cyrillic_er,
                                XK_Cyrillic_o,
                                XK_Cyrillic_el,
                                XK_Cyrillic_de,
                                XK_Cyrillic_zhe,
                                XK_Cyrillic_e,
                                XK_backslash,
                                XK_slash,
                                XK_Cyrillic_ya,
                                XK_Cyrillic_che,
                                XK_Cyrillic_es,
                                XK_Cyrillic_em,
                                XK_Cyrillic_i,
                                XK_Cyrillic_te,
                                XK_Cyrillic_softsign,
                                XK_Cyrillic_be,
                                XK_Cyrillic_yu,
                                XK_period};

constexpr int kLeftAlt = 64, kAltGr = 108, kLevel3 = 92;

// A keyboard with the typing block of `keys`, the left Alt key, and AltGr as
// the layout has it (AltGr where it shifts to the third level, else right
// Alt), beside the server's virtual <LVL3> key.
struct Keyboard {
    KeyMapping mapping;
    KeyboardLayout layout;
};
Keyboard KeyboardOf(const std::string& layout, const Block& keys, bool altGr) {
    Rows rows = {{kLeftAlt, {XK_Alt_L, XK_Meta_L}},
                 {kAltGr, {static_cast<Keysym>(altGr ? XK_ISO_Level3_Shift : XK_Alt_R)}},
                 {kLevel3, {XK_ISO_Level3_Shift}}};
    Keyboard k;
    k.layout.layout = layout;
    k.layout.keys = {{"LALT", kLeftAlt}, {"RALT", kAltGr}, {"LVL3", kLevel3}};
    for (std::size_t i = 0; i < kTypingKeyCount; ++i) {
        rows[kEvdevKeycodes[i]] = {keys[i]};
        k.layout.keys.emplace(std::string(TypingKeyNames()[i]), kEvdevKeycodes[i]);
    }
    k.mapping = MappingOf(rows);
    return k;
}

KeyCode TableCode(std::string_view layout, std::string_view key) {
    const auto names = TypingKeyNames();
    const auto at = std::find(names.begin(), names.end(), key);
    const auto codes = LayoutCodes(layout);
    return at == names.end() || codes.empty() ? 0
                                              : codes[static_cast<std::size_t>(at - names.begin())];
}

TEST(LayoutCodes, KeysTakeTheCodesOfWindowsLayouts) {
    struct Case {
        const char* layout;
        const char* key;
        int code;
    };
    const Case cases[] = {
        // German: the VK_OEM codes stand by layout, not by US position.
        {"de", "AD11", 186},
        {"de", "AC10", 192},
        {"de", "AC11", 222},
        {"de", "AE11", 219},
        {"de", "AE12", 221},
        {"de", "TLDE", 220},
        {"de", "BKSL", 191},
        {"de", "LSGT", 226},
        {"de", "AD06", 'Z'},
        {"de", "AB01", 'Y'},
        {"de", "AB10", 189},
        {"de(nodeadkeys)", "AD11", 186},
        {"at", "AD11", 186},
        {"us", "AD11", 219},
        {"us", "AC10", 186},
        {"us", "TLDE", 192},
        {"us", "BKSL", 220},
        {"us(intl)", "AC11", 222},
        {"us(alt-intl)", "TLDE", 192},
        // French: the apostrophe and minus keys are the digits 4 and 6.
        {"fr", "AE04", '4'},
        {"fr", "AE06", '6'},
        {"fr", "AD01", 'A'},
        {"fr", "AC10", 'M'},
        {"fr", "AB07", 188},
        {"fr", "AB10", 223},
        {"fr", "TLDE", 222},
        {"fr", "AD12", 186},
        {"es", "AC10", 192},
        {"es", "AD11", 186},
        {"es", "BKSL", 191},
        {"it", "AD11", 186},
        {"it", "AC11", 222},
        {"ch", "AD11", 186},
        {"ch", "AC10", 222},
        {"ch", "AC11", 220},
        {"ch", "BKSL", 223},
        {"ch(fr)", "TLDE", 191},
        // The UK's apostrophe and number sign keys trade places with US codes.
        {"gb", "AC11", 192},
        {"gb", "BKSL", 222},
        {"gb", "TLDE", 223},
        {"gb", "LSGT", 220},
        {"ru", "AD11", 0},
        {"", "AD11", 0},
        {"de", "AB11", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TableCode(c.layout, c.key), c.code) << c.layout << " " << c.key;
    }
}

TEST(LayoutCodes, EveryTableGivesEachKeyItsOwnCode) {
    for (const char* layout : {"us", "de", "fr", "es", "it", "ch", "gb"}) {
        SCOPED_TRACE(layout);
        const auto codes = LayoutCodes(layout);
        ASSERT_EQ(codes.size(), kTypingKeyCount);
        std::set<int> seen;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            EXPECT_TRUE(seen.insert(codes[i]).second) << TypingKeyNames()[i];
            const bool letterOrDigit =
                (codes[i] >= 'A' && codes[i] <= 'Z') || (codes[i] >= '0' && codes[i] <= '9');
            const bool oem = (codes[i] >= 0xBA && codes[i] <= 0xC0) ||
                             (codes[i] >= 0xDB && codes[i] <= 0xDF) || codes[i] == 0xE2;
            EXPECT_TRUE(letterOrDigit || oem) << TypingKeyNames()[i] << " " << int(codes[i]);
        }
        for (int c = 'A'; c <= 'Z'; ++c) {
            EXPECT_TRUE(seen.count(c)) << char(c);
        }
        for (std::size_t i = 1; i <= 10; ++i) {
            EXPECT_EQ(codes[i], i == 10 ? '0' : '0' + i) << TypingKeyNames()[i];
        }
    }
}

TEST(LayoutOfGroup, TheLayoutOfEachGroupInTheSymbolsName) {
    struct Case {
        const char* symbols;
        int group;
        const char* layout;
    };
    const Case cases[] = {
        {"pc+us+inet(evdev)", 0, "us"},
        {"pc+de(nodeadkeys)+inet(evdev)", 0, "de(nodeadkeys)"},
        {"pc+us+de:2+inet(evdev)+group(alt_shift_toggle)", 0, "us"},
        {"pc+us+de:2+inet(evdev)+group(alt_shift_toggle)", 1, "de"},
        {"pc+us+de:2+inet(evdev)", 2, ""},
        {"pc+ru+us:2+fr(bepo):3", 2, "fr(bepo)"},
        {"pc+ch(fr)+inet(evdev)", 0, "ch(fr)"},
        {"", 0, ""},
        {"pc", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LayoutOfGroup(c.symbols, c.group), c.layout) << c.symbols << " " << c.group;
    }
}

// Every key of the typing block reads as its table's code, and that code
// plays on it again: a recording plays back the same characters, and a code
// recorded on Windows in the same layout plays the key Windows pressed.
TEST(KeyTable, TypingBlockReadsAndPlaysByTheLayoutsTable) {
    struct Case {
        const char* layout;
        const Block* keys;
    };
    for (const Case c : {Case{"de", &kGermanKeys}, Case{"fr", &kFrenchKeys}, Case{"us", &kUsKeys},
                         Case{"de(nodeadkeys)", &kGermanKeys}}) {
        SCOPED_TRACE(c.layout);
        const Keyboard k = KeyboardOf(c.layout, *c.keys, true);
        const KeyTable table(k.mapping, k.layout);
        const auto codes = LayoutCodes(c.layout);
        for (std::size_t i = 0; i < kTypingKeyCount; ++i) {
            SCOPED_TRACE(TypingKeyNames()[i]);
            EXPECT_THAT(table.CodesOf(kEvdevKeycodes[i], false), ElementsAre(codes[i]));
            EXPECT_THAT(table.KeycodesOf(codes[i], true), ElementsAre(kEvdevKeycodes[i]));
        }
    }
}

TEST(KeyTable, TypingBlockOfOtherLayouts) {
    struct Case {
        const char* what;
        std::string layout;
        const Block* keys;
        const char* key;
        std::vector<KeyCode> reads;
    };
    const Case cases[] = {
        // No table: the US positions, as Windows has them for Cyrillic.
        {"Russian", "ru", &kRussianKeys, "AD01", {'Q'}},
        {"Russian", "ru", &kRussianKeys, "AB10", {0xBF}},
        {"Russian", "ru", &kRussianKeys, "TLDE", {0xC0}},
        {"Russian", "ru", &kRussianKeys, "LSGT", {0xE2}},
        // Letters moved (Dvorak): the US positions would give Q to two keys,
        // so every key goes by its keysym.
        {"Dvorak", "us(dvorak)", &kDvorakKeys, "AD01", {0xDE}},
        {"Dvorak", "us(dvorak)", &kDvorakKeys, "AB02", {'Q'}},
        {"Dvorak", "us(dvorak)", &kDvorakKeys, "AD11", {0xBF}},
        // A German keymap under a name without a table keeps its letters
        // and takes US positions for the rest.
        {"unnamed German", "xx", &kGermanKeys, "AD06", {'Z'}},
        {"unnamed German", "xx", &kGermanKeys, "AD11", {0xDB}},
        // Without key names the keysyms decide, as for every other key.
        {"no names", "", &kGermanKeys, "AD11", {}},
        {"no names", "", &kGermanKeys, "BKSL", {}},
        {"no names", "", &kGermanKeys, "AB10", {0xBD}},
    };
    for (const auto& c : cases) {
        Keyboard k = KeyboardOf(c.layout, *c.keys, true);
        if (std::string(c.what) == "no names") {
            k.layout.keys.clear();
        }
        const KeyTable table(k.mapping, k.layout);
        const auto names = TypingKeyNames();
        const auto i =
            static_cast<std::size_t>(std::find(names.begin(), names.end(), c.key) - names.begin());
        EXPECT_THAT(table.CodesOf(kEvdevKeycodes[i], false), ElementsAreArray(c.reads))
            << c.what << " " << c.key;
    }
}

TEST(KeyTable, AltGrReadsAsRightAltAloneAndPlaysOnItsKey) {
    const Keyboard german = KeyboardOf("de", kGermanKeys, true);
    const KeyTable table(german.mapping, german.layout);
    EXPECT_THAT(table.CodesOf(kAltGr, false), ElementsAre(165));
    EXPECT_THAT(table.KeycodesOf(165, false), ElementsAre(kAltGr, kLevel3)); // not the virtual key
    EXPECT_THAT(table.KeycodesOf(18, false), ElementsAre(kLeftAlt));
    EXPECT_THAT(table.CodesOf(kLeftAlt, false), ElementsAre(18, 164));

    // A right Alt that is Alt (US) is both, as on Windows.
    const Keyboard us = KeyboardOf("us", kUsKeys, false);
    const KeyTable usTable(us.mapping, us.layout);
    EXPECT_THAT(usTable.CodesOf(kAltGr, false), ElementsAre(18, 165));
    EXPECT_THAT(usTable.KeycodesOf(165, false), ElementsAre(kAltGr, kLevel3));
}

} // namespace
} // namespace loopdeck::x11
