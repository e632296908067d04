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
#include <string_view>

#include "worksheet/worksheet_data.h"

namespace loopdeck::worksheet {

// What a line asks for; where it goes is up to the caller.
struct ParsedLine {
    enum class Kind { NoEffect, SetupKey, CleanKey, Trigger, Event };
    Kind kind = Kind::NoEffect;
    KeyCode key = 0;    // SetupKey, CleanKey
    TriggerKeys keys{}; // Trigger: the codes packed into the first slots
    MacroEvent event{}; // Event: applies only when there is a load target
};

class CStreamingLineParser {
public:
    void Begin();
    void Piece(std::string_view bytes);
    ParsedLine End();

private:
    enum class Stage { Lead, Star1, Star2, Slash, Setup, Clean, Trigger, Event, Done };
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
};

} // namespace loopdeck::worksheet
