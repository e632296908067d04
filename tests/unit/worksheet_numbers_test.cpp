// The reader's number rules give the 32-bit strtoul and strtol answers on
// every platform, including where `long` has 64 bits.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "worksheet/number_rules.h"

namespace loopdeck::worksheet {
namespace {

struct NumberCase {
    const char* text;
    std::uint32_t asUnsigned;
    std::int32_t asSigned;
    std::size_t end; // where the position stands afterwards
};

class NumberRules : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberRules, GiveThe32BitAnswers) {
    const NumberCase& c = GetParam();
    std::size_t pos = 0;
    EXPECT_EQ(ReadUnsigned(c.text, pos), c.asUnsigned);
    EXPECT_EQ(pos, c.end);
    pos = 0;
    EXPECT_EQ(ReadSigned(c.text, pos), c.asSigned);
    EXPECT_EQ(pos, c.end);
}

INSTANTIATE_TEST_SUITE_P(
    Worksheet, NumberRules,
    ::testing::Values(
        NumberCase{"0", 0, 0, 1}, NumberCase{"144", 144, 144, 3},
        NumberCase{"0144x", 144, 144, 4}, NumberCase{"+17,", 17, 17, 3},
        // White space of every kind is skipped by the number itself.
        NumberCase{" \t\r\n\v\f5 ", 5, 5, 7},
        // Without a digit the value is 0 and the position stays where the
        // number was sought, before the white space and the sign.
        NumberCase{"x", 0, 0, 0}, NumberCase{"  -x", 0, 0, 0}, NumberCase{"+", 0, 0, 0},
        NumberCase{"", 0, 0, 0}, NumberCase{" ,5", 0, 0, 0},
        // Negation modulo 2^32 for the unsigned reading, after clamping.
        NumberCase{"-1", 4294967295u, -1, 2}, NumberCase{"-5", 4294967291u, -5, 2},
        NumberCase{"-0", 0, 0, 2}, NumberCase{"-99999999999", 1, INT32_MIN, 12},
        NumberCase{"-4294967295", 1, INT32_MIN, 11},
        // Clamping: 4294967295 for the unsigned reading, the int32 range for the signed one.
        NumberCase{"4294967295", 4294967295u, INT32_MAX, 10},
        NumberCase{"4294967296", 4294967295u, INT32_MAX, 10},
        NumberCase{"3000000000", 3000000000u, INT32_MAX, 10},
        NumberCase{"-3000000000", 1294967296u, INT32_MIN, 11},
        NumberCase{"2147483647", 2147483647u, INT32_MAX, 10},
        NumberCase{"2147483648", 2147483648u, INT32_MAX, 10},
        NumberCase{"-2147483648", 2147483648u, INT32_MIN, 11},
        NumberCase{"-2147483647", 2147483649u, -2147483647, 11},
        NumberCase{"000000000000000000000042", 42, 42, 24},
        NumberCase{"123456789012345678901234567890", 4294967295u, INT32_MAX, 30}));

TEST(NumberRules, StartAtTheGivenPositionAndStopAtANul) {
    const std::string text("65,-7\0" "9", 7);
    std::size_t pos = 3;
    EXPECT_EQ(ReadSigned(text, pos), -7);
    EXPECT_EQ(pos, 5u);
}

} // namespace
} // namespace loopdeck::worksheet
