// The number rules of the worksheet reader.
//
// Worksheets were always read with the 32-bit Windows C runtime's strtoul and
// strtol, and files in the wild rely on their exact answers: white space is
// skipped, a sign is accepted, a magnitude above 4294967295 counts as
// 4294967295 and a "-" then negates it modulo 2^32, and a number without
// digits reads 0 and leaves the position where it was sought. On Linux `long`
// has 64 bits, so the C library gives other answers; these functions give the
// 32-bit ones on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace loopdeck::worksheet {

// What one number in a line looks like, before it becomes a value.
struct NumberScan {
    std::size_t end = 0;         // just past the last digit; where it was sought when no digits
    std::uint32_t magnitude = 0; // the digits' value, at most 4294967295
    bool digits = false;         // at least one digit followed the optional sign
    bool negative = false;       // a "-" stood before the digits
    bool tooLarge = false;       // the digits' value was above 4294967295
};

// White space as the C runtime's isspace sees it in the "C" locale.
constexpr bool IsNumberSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Inline: the reader calls it five times for every event line.
inline NumberScan ScanNumber(std::string_view text, std::size_t pos) {
    NumberScan n;
    n.end = pos;
    std::size_t i = pos;
    while (i < text.size() && IsNumberSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        n.negative = text[i] == '-';
        ++i;
    }
    std::uint64_t value = 0;
    const std::size_t firstDigit = i;
    for (; i < text.size(); ++i) {
        const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
        if (digit > 9)
            break;
        // Saturate once past 32 bits: the digits still have to be consumed.
        if (value <= 0xFFFFFFFFu)
            value = value * 10 + digit;
    }
    if (i == firstDigit) {
        n.negative = false;
        return n; // no digits: value 0, the position stays put
    }
    n.digits = true;
    n.end = i;
    n.tooLarge = value > 0xFFFFFFFFu;
    n.magnitude = n.tooLarge ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    return n;
}

// strtoul's answer: the magnitude, negated modulo 2^32 after a "-".
constexpr std::uint32_t AsUnsigned(const NumberScan& n) {
    return n.negative ? 0u - n.magnitude : n.magnitude;
}

// strtol's answer: the signed value, clamped to the 32-bit range.
constexpr std::int32_t AsSigned(const NumberScan& n) {
    if (n.negative)
        return n.magnitude >= 2147483648u ? INT32_MIN : -static_cast<std::int32_t>(n.magnitude);
    return n.magnitude > 2147483647u ? INT32_MAX : static_cast<std::int32_t>(n.magnitude);
}

// Reads a number at `pos` and moves `pos` past it (or leaves it, without digits).
inline std::uint32_t ReadUnsigned(std::string_view text, std::size_t& pos) {
    const NumberScan n = ScanNumber(text, pos);
    pos = n.end;
    return AsUnsigned(n);
}

inline std::int32_t ReadSigned(std::string_view text, std::size_t& pos) {
    const NumberScan n = ScanNumber(text, pos);
    pos = n.end;
    return AsSigned(n);
}

} // namespace loopdeck::worksheet
