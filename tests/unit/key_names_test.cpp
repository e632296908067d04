// The names shown beside a key code, by both windows and in the macro list.
#include "document/key_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>

namespace loopdeck::testing {
namespace {

TEST(KeyNames, NamesTheCodesAsWindowsDoesAndLeavesTheUnassignedEmpty) {
    const std::pair<int, const char*> cases[] = {
        {1, "Left button"},
        {2, "Right button"},
        {4, "Middle button"},
        {8, "Backspace"},
        {13, "Enter"},
        {27, "Esc"},
        {48, "0"},
        {57, "9"},
        {65, "A"},
        {90, "Z"},
        {96, "Num 0"},
        {105, "Num 9"},
        {112, "F1"},
        {135, "F24"},
        {144, "Num Lock"},
        {145, "Scroll Lock"},
        {160, "Left Shift"},
        {165, "Right Alt"},
        {186, "OEM 1 (;)"},
        {226, "OEM 102 (<)"},
        {254, "OEM Clear"},
        {0, ""},
        {7, ""},
        {58, ""},
        {64, ""},
        {136, ""},
        {255, ""},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(VirtualKeyName(static_cast<KeyCode>(code)), name) << code;

    // Every name is one key's: a slip in the table would show two keys alike.
    std::set<std::string_view> seen;
    for (int code = 0; code < 256; ++code) {
        const std::string_view name = VirtualKeyName(static_cast<KeyCode>(code));
        if (!name.empty()) {
            EXPECT_TRUE(seen.insert(name).second) << code << " " << name;
        }
    }
}

} // namespace
} // namespace loopdeck::testing
