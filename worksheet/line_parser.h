// Reads one worksheet line as its bytes stream past, holding only what the
// line means so far, never the line itself: the reading of a line that is
// too long to hold.
//
// Blanks, separators and leading zeros can change a line's meaning at any
// length ("*" with a million zeros and then "144" sets the setup key to
// 144), so a long line cannot be cut to a prefix. The rules are those of the
// reader's whole lines, taken byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "worksheet/attributes.h"
#include "worksheet/worksheet_data.h"

namespace loopdeck::worksheet {

// What a line asks for; where it goes is up to the caller.
struct ParsedLine {
    enum class Kind { NoEffect, SetupKey, CleanKey, Trigger, Event };
    Kind kind = Kind::NoEffect;
    KeyCode key = 0;    // SetupKey, CleanKey
    TriggerKeys keys{}; // Trigger: the codes packed into the first slots
    MacroEvent event{}; // Event: applies only when there is a load target
    // Trigger: the attributes after the codes, or their defaults.
    std::string name;
    std::uint32_t repeat = kRepeatUntilStopped;
    std::uint32_t speed = kNormalSpeed;
    bool playWhileHeld = false;
};

class CStreamingLineParser {
public:
    void Begin();
    void Piece(std::string_view bytes);
    ParsedLine End();

private:
    enum class Stage {
        Lead,
        Star1,
        Star2,
        Slash,
        Setup,
        Clean,
        Trigger,
        TriggerRest, // the codes are done; the attributes start at the first ";"
        AttributeKey,
        AttributeValue,
        Event,
        Done
    };
    // The text of a key or a name as it streams: leading blanks skipped,
    // blanks inside held back until something follows them, and no more than
    // `limit` bytes kept; more makes it too long for any key or name.
    struct BoundedText {
        std::string text;
        std::string held; // blanks that count only if more text follows
        bool tooLong = false;
        void Clear();
        void Add(char c, std::size_t limit);
    };
    // A number value: digits, then only blanks.
    enum class Digits { None, Reading, After, Other };
    // One number of the line: white space, an optional sign, digits.
    enum class Scan { SkipSeparators, Space, Sign, Digits };
    enum class Step { Taken, Ended, Failed };

    void Feed(char c);
    void StartNumber(bool skipSeparators);
    Step FeedNumber(char c);
    // The number that has just ended; false when it had no digits.
    bool NumberDone();
    std::uint32_t Unsigned() const;
    std::int32_t Signed() const;
    // A number ended (`ok`) or failed; decides what comes next.
    void Finished(bool ok);

    Stage m_stage = Stage::Lead;
    bool m_hidden = false; // a NUL hid the rest of the line
    Scan m_scan = Scan::Space;
    bool m_negative = false;
    std::uint64_t m_value = 0;
    int m_field = 0; // event line: the field being read, from 1; trigger: codes stored
    ParsedLine m_line;

    void FeedAttribute(char c);
    void StartAttribute();
    void EndAttribute();
    AttributeKey m_attributeKey = AttributeKey::Unknown; // once its "=" was seen
    BoundedText m_key;
    BoundedText m_name;
    Digits m_digits = Digits::None;
    std::uint64_t m_number = 0;
};

} // namespace loopdeck::worksheet
