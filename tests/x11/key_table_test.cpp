// The code table against a fixed keymap: which keys a code reads from, which
// key plays it, and how Num Lock, the left and right modifiers and layouts
// other than US come out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <map>
#include <set>
#include <vector>

#include "platform/x11/key_table.h"

namespace loopdeck::x11 {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Rows as XGetKeyboardMapping gives them: group 1 unshifted and shifted, then
// group 2. Mostly the US keymap of the test display, with a French digit key,
// a Cyrillic key with a Latin second group, and a virtual Alt key of the kind
// the server adds (no unshifted keysym).
KeyMapping FixedKeymap() {
    const std::map<int, std::vector<Keysym>> rows = {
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
    EXPECT_THAT(table.CodesOf(108, false), ElementsAre(18, 165));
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
