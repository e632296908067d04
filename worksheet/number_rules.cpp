#include "worksheet/number_rules.h"

namespace loopdeck::worksheet {

NumberScan ScanNumber(std::string_view text, std::size_t pos) {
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

} // namespace loopdeck::worksheet
