/*
 * Judges the values of a trigger line's attributes and words the reason when one is refused. A key
 * is turned into its enum value first, and that value then selects the range a number is held to
 * and the name a message begins with. The checks return a verdict instead of text, so a message is
 * built only when VerdictReason is called. Nothing is stored between calls.
 */
#include "worksheet/attributes.h"

namespace loopdeck::worksheet {

AttributeKey AttributeKeyOf(std::string_view key) {
    if (key == "name")
        return AttributeKey::Name;
    if (key == "repeat")
        return AttributeKey::Repeat;
    if (key == "speed")
        return AttributeKey::Speed;
    if (key == "play")
        return AttributeKey::Play;
    // A key in other letter case, such as "Name", ends here too.
    return AttributeKey::Unknown;
}

const char* AttributeKeyName(AttributeKey key) {
    switch (key) {
    case AttributeKey::Name:
        return "name";
    case AttributeKey::Repeat:
        return "repeat";
    case AttributeKey::Speed:
        return "speed";
    case AttributeKey::Play:
        return "play";
    case AttributeKey::Unknown:
        break;
    }
    // An empty string and not null, because VerdictReason builds a std::string from the result.
    return "";
}

// The result is a view into the caller's text, which must outlive it. Blanks inside stay, and text
// of blanks alone comes back empty.
std::string_view TrimAttributeBlanks(std::string_view text) {
    while (!text.empty() && IsAttributeBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsAttributeBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

ValueVerdict CheckName(std::string_view name) {
    switch (CheckMacroName(name)) {
    case NameCheck::Ok:
        break;
    case NameCheck::Empty:
        return ValueVerdict::Empty;
    case NameCheck::NotValidUtf8:
        return ValueVerdict::NotValidUtf8;
    case NameCheck::ControlCharacter:
        return ValueVerdict::ControlCharacter;
    case NameCheck::TooLong:
        return ValueVerdict::TooLong;
    }
    return ValueVerdict::Taken;
}

ValueVerdict CheckPlay(std::string_view value) {
    if (value.empty())
        return ValueVerdict::Empty;
    // The comparison is exact, so "Held" or an untrimmed "held " gives NotAMode.
    return value == "held" ? ValueVerdict::Taken : ValueVerdict::NotAMode;
}

ValueVerdict CheckNumberRange(AttributeKey key, std::uint32_t value) {
    // Every key but Speed is measured by the repeat rule, so callers should pass only the two
    // numeric keys.
    const bool ok = key == AttributeKey::Speed ? IsValidSpeed(value) : IsValidRepeat(value);
    return ok ? ValueVerdict::Taken : ValueVerdict::OutOfRange;
}

AttributeNumber ReadAttributeNumber(AttributeKey key, std::string_view text) {
    AttributeNumber number;
    if (text.empty())
        return number;
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once the value has passed 32 bits further digits are checked but no longer added, so the
        // 64-bit sum cannot wrap however long the text is.
        if (value <= 0xFFFFFFFFu)
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    // Signs count as no digit: "-3" stops at once and gives NotDigits, while "3x" gets past here
    // and gives TrailingText with the value left at 0.
    if (i == 0) {
        number.verdict = ValueVerdict::NotDigits;
        return number;
    }
    if (i < text.size()) {
        number.verdict = ValueVerdict::TrailingText;
        return number;
    }
    // 4294967296 becomes 4294967295 here instead of wrapping to 0, which would look like a valid
    // repeat.
    number.value = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    number.verdict = CheckNumberRange(key, number.value);
    return number;
}

std::string VerdictReason(AttributeKey key, ValueVerdict verdict, std::string_view value) {
    const std::string what = AttributeKeyName(key);
    const std::string quoted = "\"" + std::string(value) + "\"";
    switch (verdict) {
    case ValueVerdict::Taken:
        return {};
    case ValueVerdict::Empty:
        return what + " has no value";
    case ValueVerdict::NotValidUtf8:
        // The value is not quoted, since that would carry its invalid bytes into the message.
        return what + " is not valid UTF-8";
    case ValueVerdict::ControlCharacter:
        return what + " " + quoted + " holds a control character";
    case ValueVerdict::TooLong:
        return what + " " + quoted + " is longer than " + std::to_string(kMaxNameChars) +
               " characters";
    case ValueVerdict::NotDigits:
        return what + " " + quoted + " is no number (decimal digits only)";
    case ValueVerdict::TrailingText:
        return what + " " + quoted + " has other text after its number";
    case ValueVerdict::NotAMode:
        return what + " " + quoted + " is not \"held\", the one way of playing it names";
    case ValueVerdict::OutOfRange:
        return what + " " + quoted + " is out of range (" +
               (key == AttributeKey::Speed
                    ? std::to_string(kMinSpeed) + " to " + std::to_string(kMaxSpeed)
                    : "0 to " + std::to_string(kMaxRepeat)) +
               ")";
    }
    return {};
}

} // namespace loopdeck::worksheet
