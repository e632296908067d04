// The attributes that a trigger line may carry after its codes, from the
// line's first ";" on, as "key=value" pairs separated by ";":
//
//   ***17,112;name=Fill the form;repeat=3;speed=150;play=held
//
// The rules of one value live here, so that the reader of whole lines and
// the streaming reader of long ones take the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "worksheet/worksheet_data.h"

namespace loopdeck::worksheet {

enum class AttributeKey { Name, Repeat, Speed, Play, Unknown };

// Case-sensitive, as written by Save.
AttributeKey AttributeKeyOf(std::string_view key);
const char* AttributeKeyName(AttributeKey key);

// What becomes of one value. Anything but Taken leaves the macro's value as
// it was.
enum class ValueVerdict {
    Taken,
    Empty,
    NotValidUtf8,
    ControlCharacter,
    TooLong,      // a name of more than kMaxNameChars code points
    NotDigits,    // a number that does not start with a decimal digit
    TrailingText, // a number followed by other text
    OutOfRange,
    NotAMode, // a play value other than "held"
};

// Blanks and tabs around keys and values do not count.
constexpr bool IsAttributeBlank(char c) {
    return c == ' ' || c == '\t';
}
std::string_view TrimAttributeBlanks(std::string_view text);

// The value of "play": "held" is the one there is.
ValueVerdict CheckPlay(std::string_view value);

// A name as it stands, already trimmed. A ";" cannot reach it: it ends the value.
ValueVerdict CheckName(std::string_view name);

// Decimal digits only; a value that does not fit saturates and is out of range.
struct AttributeNumber {
    ValueVerdict verdict = ValueVerdict::Empty;
    std::uint32_t value = 0;
};
AttributeNumber ReadAttributeNumber(AttributeKey key, std::string_view text);
// The range check of a number that has only digits.
ValueVerdict CheckNumberRange(AttributeKey key, std::uint32_t value);
// Why a value was not taken, for `check`: "repeat 2000000 is out of range
// (0 to 1000000)". `value` is the value as written, trimmed.
std::string VerdictReason(AttributeKey key, ValueVerdict verdict, std::string_view value);

} // namespace loopdeck::worksheet
