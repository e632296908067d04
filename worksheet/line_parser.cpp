#include "worksheet/line_parser.h"

#include <algorithm>
#include <cstdint>

namespace loopdeck::worksheet {

namespace {

constexpr bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}
constexpr bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool IsValidCode(std::uint32_t value) {
    return value >= 1 && value <= 255;
}
// Longer keys are no key that means anything.
constexpr std::size_t kLongestKey = 16;
// A name of 64 code points has at most four bytes for each.
constexpr std::size_t kLongestName = 4 * kMaxNameChars;

} // namespace

void CStreamingLineParser::Begin() {
    m_stage = Stage::Lead;
    m_hidden = false;
    m_field = 0;
    m_line = ParsedLine{};
}

void CStreamingLineParser::Piece(std::string_view bytes) {
    for (const char c : bytes) {
        if (m_hidden || m_stage == Stage::Done)
            return;
        if (c == '\0') {
            m_hidden = true; // read as a C string: the NUL ends what is seen
            return;
        }
        Feed(c);
    }
}

void CStreamingLineParser::StartNumber(bool skipSeparators) {
    m_scan = skipSeparators ? Scan::SkipSeparators : Scan::Space;
    m_negative = false;
    m_value = 0;
}

CStreamingLineParser::Step CStreamingLineParser::FeedNumber(char c) {
    switch (m_scan) {
    case Scan::SkipSeparators:
        if (IsSeparator(c))
            return Step::Taken;
        m_scan = Scan::Space;
        [[fallthrough]];
    case Scan::Space:
        if (IsSpace(c))
            return Step::Taken;
        if (c == '+' || c == '-') {
            m_negative = c == '-';
            m_scan = Scan::Sign;
            return Step::Taken;
        }
        [[fallthrough]];
    case Scan::Sign:
        if (!IsDigit(c))
            return Step::Failed;
        m_scan = Scan::Digits;
        [[fallthrough]];
    case Scan::Digits:
        if (!IsDigit(c))
            return Step::Ended;
        // Saturate once past 32 bits: the digits still have to be consumed.
        if (m_value <= 0xFFFFFFFFu)
            m_value = m_value * 10 + static_cast<unsigned>(c - '0');
        return Step::Taken;
    }
    return Step::Failed;
}

bool CStreamingLineParser::NumberDone() {
    return m_scan == Scan::Digits;
}

std::uint32_t CStreamingLineParser::Unsigned() const {
    const std::uint32_t magnitude =
        m_value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m_value);
    return m_negative ? 0u - magnitude : magnitude;
}

std::int32_t CStreamingLineParser::Signed() const {
    if (m_negative)
        return m_value >= 2147483648u ? INT32_MIN : -static_cast<std::int32_t>(m_value);
    return m_value > 2147483647u ? INT32_MAX : static_cast<std::int32_t>(m_value);
}

void CStreamingLineParser::Finished(bool ok) {
    switch (m_stage) {
    case Stage::Setup:
    case Stage::Clean:
        if (ok && IsValidCode(Unsigned())) {
            m_line.kind =
                m_stage == Stage::Setup ? ParsedLine::Kind::SetupKey : ParsedLine::Kind::CleanKey;
            m_line.key = static_cast<KeyCode>(Unsigned());
        }
        m_stage = Stage::Done; // anything after the number is ignored
        return;
    case Stage::Trigger:
        // The first number that is no key code ends the trigger. Without a
        // code the line starts no macro, and its attributes go nowhere.
        if (!ok || !IsValidCode(Unsigned())) {
            m_stage = m_field == 0 ? Stage::Done : Stage::TriggerRest;
            return;
        }
        m_line.kind = ParsedLine::Kind::Trigger;
        m_line.keys[static_cast<std::size_t>(m_field++)] = static_cast<KeyCode>(Unsigned());
        if (m_field == kTriggerSlots)
            m_stage = Stage::TriggerRest;
        else
            StartNumber(true);
        return;
    case Stage::Event: {
        // A field without digits leaves the position where it is, so that
        // every later field reads 0 too: the line is done.
        MacroEvent& e = m_line.event;
        switch (m_field) {
        case 1:
            // Key code 0, written as a number, starts a move or wheel line.
            if (!ok || (Unsigned() != 0 && !IsValidCode(Unsigned()))) {
                m_stage = Stage::Done;
                return;
            }
            m_line.kind = ParsedLine::Kind::Event;
            e.bVk = static_cast<KeyCode>(Unsigned());
            break;
        case 2:
            if (e.bVk != 0) {
                e.bDown = ok && Unsigned() != 0 ? 1 : 0;
            } else if (ok && Unsigned() > kWheelHorizontal) {
                m_line.kind = ParsedLine::Kind::NoEffect; // no kind of pointer line
                m_stage = Stage::Done;
                return;
            } else {
                e.bDown = static_cast<std::uint8_t>(ok ? Unsigned() : 0);
            }
            break;
        case 3:
            e.nX = ok ? Signed() : 0;
            break;
        case 4:
            e.nY = ok ? Signed() : 0;
            break;
        case 5:
            e.dwDelay = ok ? Unsigned() : 0;
            break;
        default:
            e.nWheel = static_cast<std::int16_t>(
                ok ? std::clamp<std::int32_t>(Signed(), INT16_MIN, INT16_MAX) : 0);
            break;
        }
        // Only a wheel line has a sixth field, its amount.
        const int fields = e.bVk == 0 && e.bDown != kPointerMove ? 6 : 5;
        if (!ok || ++m_field > fields)
            m_stage = Stage::Done;
        else
            StartNumber(true);
        return;
    }
    default:
        return;
    }
}

void CStreamingLineParser::Feed(char c) {
    switch (m_stage) {
    case Stage::Lead:
        if (c == ' ' || c == '\t')
            return;
        if (c == '*') {
            m_stage = Stage::Star1;
            return;
        }
        if (c == '/') {
            m_stage = Stage::Slash;
            return;
        }
        m_stage = Stage::Event;
        m_field = 1;
        StartNumber(false);
        break;
    case Stage::Star1:
        if (c == '*') {
            m_stage = Stage::Star2;
            return;
        }
        // The number stands right after the prefix: no separators skipped.
        m_stage = Stage::Setup;
        StartNumber(false);
        break;
    case Stage::Star2:
        if (c == '*') {
            m_stage = Stage::Trigger;
            StartNumber(true);
            return;
        }
        m_stage = Stage::Clean;
        StartNumber(false);
        break;
    case Stage::Slash:
        if (c == '/') {
            m_stage = Stage::Done; // a comment
            return;
        }
        // "/" starts no number: an event line without a key code.
        m_stage = Stage::Done;
        return;
    case Stage::Trigger:
        if (c == ';') {
            // The codes end here, whatever number was being read.
            Finished(NumberDone());
            if (m_stage == Stage::Done)
                return;
            StartAttribute();
            return;
        }
        break;
    case Stage::TriggerRest:
        if (c == ';')
            StartAttribute();
        return;
    case Stage::AttributeKey:
    case Stage::AttributeValue:
        FeedAttribute(c);
        return;
    case Stage::Done:
        return;
    default:
        break;
    }
    switch (FeedNumber(c)) {
    case Step::Taken:
        return;
    case Step::Failed:
        Finished(false);
        return;
    case Step::Ended:
        Finished(true);
        // The byte that ended the number may start the next one.
        if (m_stage != Stage::Done)
            Feed(c);
        return;
    }
}

void CStreamingLineParser::BoundedText::Clear() {
    text.clear();
    held.clear();
    tooLong = false;
}

void CStreamingLineParser::BoundedText::Add(char c, std::size_t limit) {
    if (tooLong)
        return;
    if (IsAttributeBlank(c)) {
        // Past the limit the run cannot fit before another byte anyway.
        if (!text.empty() && held.size() <= limit)
            held += c;
        return;
    }
    if (text.size() + held.size() + 1 > limit) {
        tooLong = true;
        return;
    }
    text += held;
    held.clear();
    text += c;
}

void CStreamingLineParser::StartAttribute() {
    m_stage = Stage::AttributeKey;
    m_key.Clear();
}

void CStreamingLineParser::FeedAttribute(char c) {
    if (c == ';') {
        EndAttribute();
        StartAttribute();
        return;
    }
    if (m_stage == Stage::AttributeKey) {
        if (c != '=') {
            m_key.Add(c, kLongestKey);
            return;
        }
        m_attributeKey = m_key.tooLong ? AttributeKey::Unknown : AttributeKeyOf(m_key.text);
        m_stage = Stage::AttributeValue;
        m_name.Clear();
        m_digits = Digits::None;
        m_number = 0;
        return;
    }
    switch (m_attributeKey) {
    case AttributeKey::Name:
        m_name.Add(c, kLongestName);
        return;
    case AttributeKey::Repeat:
    case AttributeKey::Speed:
        break;
    case AttributeKey::Unknown:
        return;
    }
    if (IsAttributeBlank(c)) {
        if (m_digits == Digits::Reading)
            m_digits = Digits::After;
        return;
    }
    if (IsDigit(c) && (m_digits == Digits::None || m_digits == Digits::Reading)) {
        m_digits = Digits::Reading;
        if (m_number <= 0xFFFFFFFFu)
            m_number = m_number * 10 + static_cast<unsigned>(c - '0');
        return;
    }
    m_digits = Digits::Other;
}

void CStreamingLineParser::EndAttribute() {
    if (m_stage != Stage::AttributeValue || m_line.kind != ParsedLine::Kind::Trigger)
        return; // no "=", or no macro to take it
    if (m_attributeKey == AttributeKey::Name) {
        if (!m_name.tooLong && CheckName(m_name.text) == ValueVerdict::Taken)
            m_line.name = m_name.text;
        return;
    }
    if (m_attributeKey == AttributeKey::Unknown)
        return;
    if (m_digits != Digits::Reading && m_digits != Digits::After)
        return; // empty, or not only digits
    const std::uint32_t value =
        m_number > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m_number);
    if (CheckNumberRange(m_attributeKey, value) == ValueVerdict::Taken)
        (m_attributeKey == AttributeKey::Repeat ? m_line.repeat : m_line.speed) = value;
}

ParsedLine CStreamingLineParser::End() {
    switch (m_stage) {
    case Stage::Setup:
    case Stage::Clean:
    case Stage::Trigger:
    case Stage::Event:
        Finished(NumberDone());
        // Missing fields of an event line read as 0: its event stands as it is.
        m_stage = Stage::Done;
        break;
    case Stage::AttributeKey:
    case Stage::AttributeValue:
        EndAttribute();
        m_stage = Stage::Done;
        break;
    default:
        break;
    }
    return m_line;
}

} // namespace loopdeck::worksheet
