#include "worksheet/line_parser.h"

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
        // The first number that is no key code ends the trigger.
        if (!ok || !IsValidCode(Unsigned())) {
            m_stage = Stage::Done;
            return;
        }
        m_line.kind = ParsedLine::Kind::Trigger;
        m_line.keys[static_cast<std::size_t>(m_field++)] = static_cast<KeyCode>(Unsigned());
        if (m_field == kTriggerSlots)
            m_stage = Stage::Done;
        else
            StartNumber(true);
        return;
    case Stage::Event: {
        // A field without digits leaves the position where it is, so that
        // every later field reads 0 too: the line is done.
        MacroEvent& e = m_line.event;
        switch (m_field) {
        case 1:
            if (!ok || !IsValidCode(Unsigned())) {
                m_stage = Stage::Done;
                return;
            }
            m_line.kind = ParsedLine::Kind::Event;
            e.bVk = static_cast<KeyCode>(Unsigned());
            break;
        case 2:
            e.bDown = ok && Unsigned() != 0 ? 1 : 0;
            break;
        case 3:
            e.nX = ok ? Signed() : 0;
            break;
        case 4:
            e.nY = ok ? Signed() : 0;
            break;
        default:
            e.dwDelay = ok ? Unsigned() : 0;
            break;
        }
        if (!ok || ++m_field > 5)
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
    default:
        break;
    }
    return m_line;
}

} // namespace loopdeck::worksheet
