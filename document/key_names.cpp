#include "document/key_names.h"

#include <algorithm>
#include <array>
#include <vector>

namespace loopdeck {

namespace {

// Codes with a name of their own; digits, letters and function keys follow
// from their ranges.
struct NamedKey {
    KeyCode code;
    std::string_view name;
};

constexpr NamedKey kNamedKeys[] = {
    {1, "Left button"},
    {2, "Right button"},
    {3, "Break"},
    {4, "Middle button"},
    {5, "X1 button"},
    {6, "X2 button"},
    {8, "Backspace"},
    {9, "Tab"},
    {12, "Clear"},
    {13, "Enter"},
    {vk::kShift, "Shift"},
    {vk::kCtrl, "Ctrl"},
    {vk::kAlt, "Alt"},
    {19, "Pause"},
    {20, "Caps Lock"},
    {21, "Kana"},
    {22, "IME On"},
    {23, "Junja"},
    {24, "Final"},
    {25, "Kanji"},
    {26, "IME Off"},
    {27, "Esc"},
    {28, "Convert"},
    {29, "Nonconvert"},
    {30, "Accept"},
    {31, "Mode Change"},
    {32, "Space"},
    {33, "Page Up"},
    {34, "Page Down"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {41, "Select"},
    {42, "Print"},
    {43, "Execute"},
    {44, "Print Screen"},
    {45, "Insert"},
    {46, "Delete"},
    {47, "Help"},
    {vk::kLeftWindows, "Left Windows"},
    {vk::kRightWindows, "Right Windows"},
    {93, "Menu"},
    {95, "Sleep"},
    {106, "Num *"},
    {107, "Num +"},
    {108, "Separator"},
    {109, "Num -"},
    {110, "Num ."},
    {111, "Num /"},
    {144, "Num Lock"},
    {145, "Scroll Lock"},
    {vk::kLeftShift, "Left Shift"},
    {vk::kRightShift, "Right Shift"},
    {vk::kLeftCtrl, "Left Ctrl"},
    {vk::kRightCtrl, "Right Ctrl"},
    {vk::kLeftAlt, "Left Alt"},
    {vk::kRightAlt, "Right Alt"},
    {166, "Browser Back"},
    {167, "Browser Forward"},
    {168, "Browser Refresh"},
    {169, "Browser Stop"},
    {170, "Browser Search"},
    {171, "Browser Favorites"},
    {172, "Browser Home"},
    {173, "Volume Mute"},
    {174, "Volume Down"},
    {175, "Volume Up"},
    {176, "Next Track"},
    {177, "Previous Track"},
    {178, "Stop Media"},
    {179, "Play/Pause"},
    {180, "Mail"},
    {181, "Select Media"},
    {182, "Launch App 1"},
    {183, "Launch App 2"},
    {186, "OEM 1 (;)"},
    {187, "OEM Plus (=)"},
    {188, "OEM Comma (,)"},
    {189, "OEM Minus (-)"},
    {190, "OEM Period (.)"},
    {191, "OEM 2 (/)"},
    {192, "OEM 3 (`)"},
    {219, "OEM 4 ([)"},
    {220, "OEM 5 (\\)"},
    {221, "OEM 6 (])"},
    {222, "OEM 7 (')"},
    {223, "OEM 8"},
    {226, "OEM 102 (<)"},
    {229, "Process"},
    {231, "Packet"},
    {246, "Attn"},
    {247, "CrSel"},
    {248, "ExSel"},
    {249, "Erase EOF"},
    {250, "Play"},
    {251, "Zoom"},
    {253, "PA1"},
    {254, "OEM Clear"},
};

constexpr std::string_view kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr std::string_view kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                         "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                         "S", "T", "U", "V", "W", "X", "Y", "Z"};
constexpr std::string_view kKeypadDigits[] = {"Num 0", "Num 1", "Num 2", "Num 3", "Num 4",
                                              "Num 5", "Num 6", "Num 7", "Num 8", "Num 9"};
constexpr std::string_view kFunctionKeys[] = {
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};

// One lookup table for all 256 codes, built at compile time.
constexpr std::array<std::string_view, 256> BuildTable() {
    std::array<std::string_view, 256> table{};
    for (const NamedKey& key : kNamedKeys)
        table[key.code] = key.name;
    for (int i = 0; i < 10; ++i) {
        table['0' + i] = kDigits[i];
        table[96 + i] = kKeypadDigits[i];
    }
    for (int i = 0; i < 26; ++i)
        table['A' + i] = kLetters[i];
    for (int i = 0; i < 24; ++i)
        table[112 + i] = kFunctionKeys[i];
    return table;
}

constexpr std::array<std::string_view, 256> kTable = BuildTable();

} // namespace

std::string_view VirtualKeyName(KeyCode code) {
    return kTable[code];
}

std::string KeyText(KeyCode code) {
    const std::string_view name = VirtualKeyName(code);
    return name.empty() ? "Key " + std::to_string(code) : std::string(name);
}

std::string KeyCodeText(KeyCode code) {
    const std::string_view name = VirtualKeyName(code);
    std::string text = std::to_string(code);
    if (!name.empty())
        text += " (" + std::string(name) + ")";
    return text;
}

namespace {

// Where a key stands in a trigger's text: the modifiers in the order people
// write them, then every other key.
int ModifierRank(KeyCode code) {
    switch (code) {
    case vk::kCtrl:
    case vk::kLeftCtrl:
    case vk::kRightCtrl:
        return 0;
    case vk::kAlt:
    case vk::kLeftAlt:
    case vk::kRightAlt:
        return 1;
    case vk::kShift:
    case vk::kLeftShift:
    case vk::kRightShift:
        return 2;
    case vk::kLeftWindows:
    case vk::kRightWindows:
        return 3;
    default:
        return 4;
    }
}

// A trigger captured from the keyboard holds a modifier twice: the system
// reports the generic code (Ctrl) beside the side's own (Left Ctrl or Right
// Ctrl). People call the left one plain "Ctrl" and name the right one, so
// the text keeps one name for the pair: the generic one with the left code,
// the right one's with the right code.
bool NamedByItsPair(KeyCode code, const KeySlots& keys) {
    const auto has = [&keys](KeyCode wanted) {
        return std::find(keys.begin(), keys.end(), wanted) != keys.end();
    };
    switch (code) {
    case vk::kLeftShift: // said as Shift
        return has(vk::kShift);
    case vk::kLeftCtrl:
        return has(vk::kCtrl);
    case vk::kLeftAlt:
        return has(vk::kAlt);
    case vk::kShift: // said as Right Shift
        return has(vk::kRightShift);
    case vk::kCtrl:
        return has(vk::kRightCtrl);
    case vk::kAlt:
        return has(vk::kRightAlt);
    default:
        return false;
    }
}

} // namespace

std::string TriggerText(const KeySlots& keys) {
    std::vector<KeyCode> codes;
    for (KeyCode code : keys) {
        if (code != 0 && !NamedByItsPair(code, keys))
            codes.push_back(code);
    }
    std::stable_sort(codes.begin(), codes.end(),
                     [](KeyCode a, KeyCode b) { return ModifierRank(a) < ModifierRank(b); });
    std::string text;
    for (KeyCode code : codes) {
        if (!text.empty())
            text += '+';
        text += KeyText(code);
    }
    return text;
}

} // namespace loopdeck
