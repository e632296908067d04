// The worksheet reader: Load and the line kinds.
//
// The reader is forgiving by design: a line it cannot use has no effect, a
// number that cannot be read counts as 0, and nothing in a file's content is
// an error. When asked, it says which lines it did not use whole, and why, so
// that people who edit worksheets by hand can find their mistakes.
#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <utility>

#include "worksheet/attributes.h"
#include "worksheet/encoding.h"
#include "worksheet/file_io.h"
#include "worksheet/line_parser.h"
#include "worksheet/line_reader.h"
#include "worksheet/number_rules.h"
#include "worksheet/timeline.h"
#include "worksheet/worksheet.h"

namespace loopdeck::worksheet {

namespace {

constexpr std::uint32_t kLastKeyCode = 255;
constexpr const char* kOutOfMemory = "out of memory while reading the worksheet";

constexpr bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}
constexpr bool IsValidCode(std::uint32_t value) {
    return value >= 1 && value <= kLastKeyCode;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::size_t SkipSeparators(std::string_view line, std::size_t pos) {
    while (pos < line.size() && IsSeparator(line[pos]))
        ++pos;
    return pos;
}

// The number as it stands in the line (without the white space before it).
std::string Written(std::string_view line, std::size_t soughtAt, const NumberScan& n) {
    std::size_t from = soughtAt;
    while (from < n.end && IsNumberSpace(line[from]))
        ++from;
    return std::string(line.substr(from, n.end - from));
}

// True when the value read differs from the number as written: clamped, or
// negated modulo 2^32.
bool IsAltered(const NumberScan& n, bool isSigned) {
    if (!n.digits)
        return false;
    if (isSigned)
        return n.tooLarge || n.magnitude > (n.negative ? 2147483648u : 2147483647u);
    return n.tooLarge || (n.negative && n.magnitude != 0);
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// "300 is not a key code (1 to 255)", or "-1 reads as 4294967295, which is ...".
std::string NotAKeyCode(std::string_view line, std::size_t soughtAt, const NumberScan& n) {
    std::string text = Written(line, soughtAt, n);
    if (n.negative || n.tooLarge)
        text += " reads as " + std::to_string(AsUnsigned(n)) + ", which";
    return text + " is not a key code (1 to 255)";
}

// One number of a line as the reader found it.
struct FieldScan {
    std::size_t before = 0; // where the separators before it began
    std::size_t at = 0;     // where the number was sought, after them
    NumberScan n;
};

// A wheel turn's amount is kept in 16 bits, as the systems give it.
constexpr std::int16_t WheelAmount(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, INT16_MIN, INT16_MAX));
}

// The fields of an event line, in their order: what `check` calls them, how
// they are read, and where their value goes. The second field's value is kept
// whole until the line's kind is known; the sixth is a wheel turn's amount.
struct EventField {
    const char* name;
    const char* pointerName; // what it is on a move or wheel line
    bool isSigned;
    void (*store)(MacroEvent& event, const NumberScan& n);
};

constexpr int kEventFieldCount = 6;
constexpr int kKeyLineFields = 5;
constexpr EventField kEventFields[kEventFieldCount] = {
    {"key code", "key code", false,
     [](MacroEvent& e, const NumberScan& n) { e.bVk = static_cast<KeyCode>(AsUnsigned(n)); }},
    {"direction", "kind", false, [](MacroEvent&, const NumberScan&) {}},
    {"x", "x", true, [](MacroEvent& e, const NumberScan& n) { e.nX = AsSigned(n); }},
    {"y", "y", true, [](MacroEvent& e, const NumberScan& n) { e.nY = AsSigned(n); }},
    {"delay", "offset", false,
     [](MacroEvent& e, const NumberScan& n) { e.dwDelay = AsUnsigned(n); }},
    {"", "amount", true,
     [](MacroEvent& e, const NumberScan& n) { e.nWheel = WheelAmount(AsSigned(n)); }},
};

// What decides an event line's kind: its first two numbers as read.
struct LineHead {
    std::uint32_t code = 0;    // the key code, before it is cut to a byte
    bool codeDigits = false;   // the first field is a number
    std::uint32_t second = 0;  // a key line's direction, a pointer line's kind
};

// A pointer line: key code 0, written as a number, and a kind that is one.
constexpr bool IsPointerHead(const LineHead& head) {
    return head.code == 0 && head.codeDigits && head.second <= kWheelHorizontal;
}

// The event of a line whose head makes it a key or a pointer line.
constexpr void CompleteEvent(MacroEvent& event, const LineHead& head) {
    if (head.code != 0) {
        event.bDown = head.second != 0 ? 1 : 0;
        event.nWheel = 0;
        return;
    }
    event.bDown = static_cast<std::uint8_t>(head.second);
    if (event.bDown == kPointerMove)
        event.nWheel = 0;
}

// Reads an event line's six fields into `event`, each stored by its row of
// the table, and, when `found` is given, keeps what the scan found of each
// for the notes; returns what decides the line's kind.
// The first field stands at the start of the line;
// separators are skipped before each of the others. A field without digits
// leaves the position where it is, so every later field reads 0 as well.
// The rows are named at compile time, so that every store is a direct call:
// this runs for every event of every worksheet.
template <std::size_t... Field>
LineHead ScanEventLine(std::string_view line, MacroEvent& event, FieldScan* found,
                       std::index_sequence<Field...>) {
    std::size_t pos = 0;
    LineHead head;
    (
        [&] {
            FieldScan field;
            field.before = pos;
            field.at = Field == 0 ? pos : SkipSeparators(line, pos);
            field.n = ScanNumber(line, field.at);
            if constexpr (Field == 0) {
                head.code = AsUnsigned(field.n);
                head.codeDigits = field.n.digits;
            }
            if constexpr (Field == 1)
                head.second = AsUnsigned(field.n);
            kEventFields[Field].store(event, field.n);
            pos = field.n.end;
            if (found != nullptr)
                found[Field] = field;
        }(),
        ...);
    return head;
}

// A trigger line's codes: up to five valid codes, and the number that ended
// them when one did.
struct TriggerScan {
    std::array<FieldScan, kTriggerSlots + 1> codes{};
    int scanned = 0;      // codes[] holds this many numbers
    int valid = 0;        // the first `valid` of them are key codes
    std::size_t rest = 0; // after a fifth code: where the text after it starts
};

TriggerScan ScanTriggerLine(std::string_view line) {
    TriggerScan scan;
    std::size_t pos = 3;
    while (pos < line.size()) {
        FieldScan& field = scan.codes[static_cast<std::size_t>(scan.scanned++)];
        field.before = pos;
        field.at = SkipSeparators(line, pos);
        field.n = ScanNumber(line, field.at);
        // The first number that is no key code ends the trigger.
        if (!IsValidCode(AsUnsigned(field.n)))
            break;
        pos = field.n.end;
        if (++scan.valid == kTriggerSlots) {
            scan.rest = SkipSeparators(line, pos);
            break;
        }
    }
    return scan;
}

// The window in which a plain event line and its line end must lie. Up to 23
// bytes fit a line such as "255,1,-1920,-1080,12345"; the rare longer ones
// (very large numbers) are read the full way.
constexpr std::size_t kPlainWindow = 24;

// The event line as Save writes it, "65,1,400,-300,120": five plain numbers
// of one to eight digits, a "-" only before x or y, one comma between them.
// Nearly every line of a worksheet is one, so it is read here in one pass,
// with none of the full rules' choices, to the very event those rules give
// (eight digits cannot leave the 32-bit range).
//
// Needs kPlainWindow + 1 bytes of `text` to be readable. Returns where the
// fifth number ends, inside the window, or 0 when the window does not start
// with such a line; what follows the number is for the caller to judge.
// `event` and `code` are set only on success.
inline std::size_t ReadPlainEvent(const char* text, MacroEvent& event, LineHead& head) {
    constexpr std::size_t kMostDigits = 8;
    std::size_t pos = 0;
    // A number that reaches the window's end might go on past it: not plain.
    const auto number = [&](std::uint32_t& value) {
        const std::size_t first = pos;
        std::uint32_t v = 0;
        for (unsigned digit; pos < kPlainWindow &&
                             (digit = static_cast<unsigned char>(text[pos]) - unsigned{'0'}) <= 9;
             ++pos)
            v = v * 10 + digit;
        value = v;
        return pos != first && pos - first <= kMostDigits && pos < kPlainWindow;
    };
    const auto comma = [&] { return text[pos] == ',' && ++pos != 0; };
    const auto minus = [&] {
        const bool negative = text[pos] == '-';
        pos += negative ? 1 : 0;
        return negative;
    };
    std::uint32_t key = 0, down = 0, x = 0, y = 0, delay = 0;
    if (!number(key) || !comma() || !number(down) || !comma())
        return 0;
    const bool negativeX = minus();
    if (!number(x) || !comma())
        return 0;
    const bool negativeY = minus();
    if (!number(y) || !comma() || !number(delay))
        return 0;
    const auto signedValue = [](std::uint32_t value, bool negative) {
        const auto v = static_cast<std::int32_t>(value);
        return negative ? -v : v;
    };
    head.code = key;
    head.codeDigits = true;
    head.second = down;
    event.bVk = static_cast<KeyCode>(key);
    event.nX = signedValue(x, negativeX);
    event.nY = signedValue(y, negativeY);
    event.dwDelay = delay;
    return pos;
}

class CSheetReader final : public ILineSink {
public:
    CSheetReader(Worksheet& sheet, std::vector<LineNote>* notes) : m_sheet(sheet), m_notes(notes) {}

    // A line held whole.
    void Line(std::string_view raw);
    // Takes the plain event lines at the start of `bytes`, each with its line
    // end, the way Line would; returns how many bytes they were.
    std::size_t PlainLines(std::string_view bytes);
    // A line too long to hold: Begin, its pieces, then Streamed.
    void Begin() { m_parser.Begin(); }
    void Piece(std::string_view bytes) override { m_parser.Piece(bytes); }
    void Streamed(const LineView& line);
    void Finish();

private:
    void TriggerLine(std::string_view line);
    // The attributes after a trigger line's first ";", for the macro it created.
    void Attributes(std::string_view text, Macro& macro);
    void KeyLine(std::string_view line, std::size_t prefix, KeyCode& key, const char* name,
                 std::size_t& lastLine, std::string& lastText);
    void EventLine(std::string_view line);
    // The notes on a trigger or event line, from what the reading found.
    void NoteTriggerLine(std::string_view line, const TriggerScan& scan, bool hasAttributes);
    void NoteEventLine(std::string_view line, const LineHead& head,
                       const std::array<FieldScan, kEventFieldCount>& fields);
    void NoteAltered(std::string_view line, std::size_t soughtAt, const NumberScan& n,
                     const std::string& what, bool isSigned);
    void Note(std::string reason) { NoteAt(m_lineNo, std::string(m_raw), std::move(reason)); }
    void NoteAt(std::size_t lineNo, std::string text, std::string reason, std::size_t length = 0) {
        const std::size_t size = std::max(length, text.size());
        m_notes->push_back({lineNo, std::move(text), std::move(reason), size});
    }
    Macro* Target() { return m_hasTarget ? &m_sheet.macros.back() : nullptr; }
    // The load target is done with: its slack goes back.
    void LeaveTarget(std::size_t& events);
    void AddMacro(const TriggerKeys& keys);

    Worksheet& m_sheet;
    CStreamingLineParser m_parser;
    std::vector<LineNote>* m_notes;
    // The load target, the macro that receives the event lines, is the one
    // the last trigger line created: the tail of the sheet's macros.
    bool m_hasTarget = false;
    std::size_t m_lineNo = 0;
    std::string_view m_raw;
    // The valid key lines seen last, for noting those that a later one overrides.
    std::size_t m_setupLine = 0;
    std::size_t m_cleanLine = 0;
    std::string m_setupText;
    std::string m_cleanText;
    // The load target's times, for its move and wheel lines.
    CTimelineBuilder m_timeline;
    // Where the load target's first event line stands, for a note on it.
    std::size_t m_firstEventLine = 0;
    std::string m_firstEventText;
};

void CSheetReader::Line(std::string_view raw) {
    ++m_lineNo;
    m_raw = raw;
    std::string_view line = raw;
    // Worksheets were read as C strings: a NUL hides the rest of its line.
    if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
        line = line.substr(0, nul);
        if (m_notes)
            Note("a NUL byte hides the rest of the line");
    }
    line = TrimBlanks(line);
    // The order of the tests matters: "**" also starts with "*", "***" with "**".
    if (line.size() >= 3 && line[0] == '*' && line[1] == '*' && line[2] == '*')
        TriggerLine(line);
    else if (line.size() >= 2 && line[0] == '*' && line[1] == '*')
        KeyLine(line, 2, m_sheet.cleanKey, "clean key", m_cleanLine, m_cleanText);
    else if (!line.empty() && line[0] == '*')
        KeyLine(line, 1, m_sheet.setupKey, "setup key", m_setupLine, m_setupText);
    else if (line.size() >= 2 && line[0] == '/' && line[1] == '/')
        return; // a comment
    else
        EventLine(line);
}

std::size_t CSheetReader::PlainLines(std::string_view bytes) {
    Macro* const target = Target();
    std::size_t pos = 0;
    // More than a window left: the window's bytes are the file's, and so is
    // the byte after a line end inside it, which tells whether the line
    // end's partner follows.
    while (bytes.size() - pos > kPlainWindow) {
        const char* const text = bytes.data() + pos;
        MacroEvent event;
        LineHead head;
        const std::size_t end = ReadPlainEvent(text, event, head);
        if (end == 0 || (text[end] != '\r' && text[end] != '\n'))
            break; // not a plain line: it is read the full way
        ++m_lineNo;
        if (target != nullptr && (IsValidCode(head.code) || IsPointerHead(head))) {
            CompleteEvent(event, head);
            m_timeline.Add(target->events, event);
        }
        const char partner = text[end] == '\r' ? '\n' : '\r';
        pos += end + 1 + (text[end + 1] == partner ? 1 : 0);
    }
    return pos;
}

void CSheetReader::NoteAltered(std::string_view line, std::size_t soughtAt, const NumberScan& n,
                               const std::string& what, bool isSigned) {
    if (!IsAltered(n, isSigned))
        return;
    const std::string value =
        isSigned ? std::to_string(AsSigned(n)) : std::to_string(AsUnsigned(n));
    Note(what + " " + Written(line, soughtAt, n) + " reads as " + value);
}

void CSheetReader::LeaveTarget(std::size_t& events) {
    events = 0;
    if (Macro* const target = Target()) {
        if (!m_timeline.Finish(target->events) && m_notes)
            NoteAt(m_firstEventLine, m_firstEventText,
                   "the offsets of the move and wheel lines at the start of the macro reach "
                   "back past its last line, so the next cycle starts right after that line");
        m_firstEventLine = 0;
        events = target->events.size();
        if (target->events.capacity() != events)
            target->events.shrink_to_fit();
    }
    m_hasTarget = false;
}

void CSheetReader::TriggerLine(std::string_view line) {
    // The codes stand before the first ";", the attributes after it.
    const std::size_t semicolon = line.find(';');
    const std::string_view codes = line.substr(0, semicolon);
    const TriggerScan scan = ScanTriggerLine(codes);
    // The notes first: whether the line creates a macro is said of the
    // load target before it.
    if (m_notes)
        NoteTriggerLine(codes, scan, semicolon != std::string_view::npos);
    if (scan.valid == 0)
        return; // its attributes belong to no macro, least of all the one before it
    // Slots from the count up stay 0: the codes are packed into the first slots.
    TriggerKeys keys{};
    for (int i = 0; i < scan.valid; ++i)
        keys[static_cast<std::size_t>(i)] =
            static_cast<KeyCode>(AsUnsigned(scan.codes[static_cast<std::size_t>(i)].n));
    AddMacro(keys);
    if (semicolon != std::string_view::npos)
        Attributes(line.substr(semicolon + 1), m_sheet.macros.back());
}

void CSheetReader::Attributes(std::string_view text, Macro& macro) {
    // Where each key last took a value, for noting the ones a later value overrides.
    std::string_view taken[3];
    while (true) {
        const std::size_t end = text.find(';');
        const std::string_view pair = TrimAttributeBlanks(text.substr(0, end));
        const std::size_t equals = pair.find('=');
        const AttributeKey key = equals == std::string_view::npos
                                     ? AttributeKey::Unknown
                                     : AttributeKeyOf(TrimAttributeBlanks(pair.substr(0, equals)));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{}
                                             : TrimAttributeBlanks(pair.substr(equals + 1));
        ValueVerdict verdict = ValueVerdict::Taken;
        if (key == AttributeKey::Name) {
            verdict = CheckName(value);
            if (verdict == ValueVerdict::Taken)
                macro.name = std::string(value);
        } else if (key != AttributeKey::Unknown) {
            const AttributeNumber number = ReadAttributeNumber(key, value);
            verdict = number.verdict;
            if (verdict == ValueVerdict::Taken)
                (key == AttributeKey::Repeat ? macro.repeat : macro.speed) = number.value;
        }
        if (m_notes) {
            if (pair.empty())
                Note("an empty attribute is ignored");
            else if (equals == std::string_view::npos)
                Note("attribute " + Quoted(pair) + " has no \"=\", so it is ignored");
            else if (key == AttributeKey::Unknown)
                Note("unknown attribute " + Quoted(TrimAttributeBlanks(pair.substr(0, equals))) +
                     " is ignored");
            else if (verdict != ValueVerdict::Taken)
                Note(VerdictReason(key, verdict, value) + ", so it is ignored");
            else {
                std::string_view& last = taken[static_cast<int>(key)];
                if (!last.empty())
                    Note(Quoted(last) + " is overridden by a later " + AttributeKeyName(key) +
                         " on the line");
                last = pair;
            }
        }
        if (end == std::string_view::npos)
            return;
        text.remove_prefix(end + 1);
    }
}

void CSheetReader::NoteTriggerLine(std::string_view line, const TriggerScan& scan,
                                   bool hasAttributes) {
    for (int i = 0; i < scan.scanned; ++i) {
        const FieldScan& code = scan.codes[static_cast<std::size_t>(i)];
        if (i < scan.valid) {
            NoteAltered(line, code.at, code.n, "trigger code", false);
            continue;
        }
        if (code.at >= line.size())
            break; // only separators were left
        const std::string ignored =
            i == 0 ? "" : ", so " + Quoted(line.substr(code.at)) + " is ignored";
        if (!code.n.digits)
            Note(Quoted(line.substr(code.at, line.find_first_of(" \t,", code.at) - code.at)) +
                 " is no number" + ignored);
        else
            Note("trigger code " + NotAKeyCode(line, code.at, code.n) + ignored);
    }
    if (scan.valid == kTriggerSlots && scan.rest < line.size())
        Note("a trigger holds five codes at most; " + Quoted(line.substr(scan.rest)) +
             " is ignored");
    if (scan.valid == 0)
        Note(std::string("the trigger line creates no macro") +
             (hasAttributes ? ", so its attributes are ignored" : "") +
             "; the event lines after it " +
             (m_hasTarget ? "go to the macro before it" : "are ignored"));
}

void CSheetReader::AddMacro(const TriggerKeys& keys) {
    // Macros of one worksheet tend to be of a size: the next one gets room
    // for as many events as the last one had, so that it rarely grows, and
    // the slack of a wrong guess goes back once the reader is past it.
    std::size_t expected = 0;
    LeaveTarget(expected);
    m_sheet.macros.emplace_back().keys = keys;
    m_hasTarget = true;
    m_sheet.macros.back().events.reserve(expected);
}

void CSheetReader::Streamed(const LineView& line) {
    ++m_lineNo;
    const ParsedLine parsed = m_parser.End();
    switch (parsed.kind) {
    case ParsedLine::Kind::SetupKey:
        m_sheet.setupKey = parsed.key;
        m_setupLine = 0; // a later key line has no line of this one's to name
        break;
    case ParsedLine::Kind::CleanKey:
        m_sheet.cleanKey = parsed.key;
        m_cleanLine = 0;
        break;
    case ParsedLine::Kind::Trigger:
        AddMacro(parsed.keys);
        m_sheet.macros.back().name = parsed.name;
        m_sheet.macros.back().repeat = parsed.repeat;
        m_sheet.macros.back().speed = parsed.speed;
        break;
    case ParsedLine::Kind::Event:
        if (Macro* const target = Target()) {
            if (m_notes && target->events.empty()) {
                m_firstEventLine = m_lineNo;
                m_firstEventText = std::string(line.text);
            }
            m_timeline.Add(target->events, parsed.event);
        }
        break;
    case ParsedLine::Kind::NoEffect:
        break;
    }
    if (m_notes)
        NoteAt(m_lineNo, std::string(line.text),
               "the line is " + std::to_string(line.length) +
                   " bytes long, too long to say how much of it is used",
               line.length);
}

void CSheetReader::KeyLine(std::string_view line, std::size_t prefix, KeyCode& key,
                           const char* name, std::size_t& lastLine, std::string& lastText) {
    // No separators are skipped after the prefix; the number skips white space.
    const NumberScan n = ScanNumber(line, prefix);
    const std::uint32_t code = AsUnsigned(n);
    if (!IsValidCode(code)) {
        if (m_notes) {
            const std::string keeps = std::string(", so the ") + name + " keeps its value";
            if (!n.digits)
                Note(std::string("no number right after ") + Quoted(line.substr(0, prefix)) +
                     keeps);
            else
                Note(NotAKeyCode(line, prefix, n) + keeps);
        }
        return;
    }
    key = static_cast<KeyCode>(code);
    if (m_notes) {
        NoteAltered(line, prefix, n, name, false);
        if (n.end < line.size())
            Note("the text after the " + std::string(name) + ", " + Quoted(line.substr(n.end)) +
                 ", is ignored");
        if (lastLine != 0)
            NoteAt(lastLine, lastText,
                   std::string("the ") + name + " line at line " + std::to_string(m_lineNo) +
                       " overrides this one");
        lastLine = m_lineNo;
        lastText = std::string(m_raw);
    }
}

void CSheetReader::EventLine(std::string_view line) {
    Macro* const target = Target();
    if (target == nullptr) {
        // Blank lines are meant to do nothing; say only what looks like content.
        if (m_notes && !line.empty())
            Note("event line before any macro");
        return;
    }
    MacroEvent event;
    std::array<FieldScan, kEventFieldCount> fields;
    const LineHead head = ScanEventLine(line, event, m_notes ? fields.data() : nullptr,
                                        std::make_index_sequence<kEventFieldCount>{});
    if (m_notes)
        NoteEventLine(line, head, fields);
    // The key code decides; the other fields take no range check.
    if (!IsValidCode(head.code) && !IsPointerHead(head))
        return;
    CompleteEvent(event, head);
    if (m_notes && target->events.empty()) {
        m_firstEventLine = m_lineNo;
        m_firstEventText = std::string(m_raw);
    }
    if (m_timeline.Add(target->events, event) != CTimelineBuilder::Fit::AsWritten && m_notes)
        Note("its offset " + std::to_string(event.dwDelay) +
             " would put it before the line above it, so it follows that line at once");
}

void CSheetReader::NoteEventLine(std::string_view line, const LineHead& head,
                                 const std::array<FieldScan, kEventFieldCount>& fields) {
    const NumberScan& vk = fields[0].n;
    const bool pointer = IsPointerHead(head);
    if (head.code == 0 && head.codeDigits && !pointer) {
        const FieldScan& kind = fields[1];
        Note("field 2 (kind) " + Written(line, kind.at, kind.n) +
             " is no kind of move or wheel line (0 move, 1 wheel, 2 horizontal wheel), so the "
             "line is ignored");
        return;
    }
    if (!IsValidCode(AsUnsigned(vk)) && !pointer) {
        if (!line.empty())
            Note(vk.digits ? NotAKeyCode(line, 0, vk) : "the line starts with no key code");
        return;
    }
    NoteAltered(line, 0, vk, "key code", false);
    // A move has no amount: its line ends after the fifth field, as a key line's does.
    const std::size_t count =
        pointer && head.second != kPointerMove ? kEventFieldCount : kKeyLineFields;
    for (std::size_t i = 1; i < count; ++i) {
        const FieldScan& field = fields[i];
        // At the end of the line every field left reads 0, as meant.
        if (field.at >= line.size())
            return;
        const auto commas = std::count(line.begin() + static_cast<std::ptrdiff_t>(field.before),
                                       line.begin() + static_cast<std::ptrdiff_t>(field.at), ',');
        if (commas > 1)
            Note("an empty field after field " + std::to_string(i) +
                 " is skipped, so the numbers after it move forward");
        const std::string what = "field " + std::to_string(i + 1) + " (" +
                                 (pointer ? kEventFields[i].pointerName : kEventFields[i].name) +
                                 ")";
        if (!field.n.digits) {
            // The fields after it read 0 from here on, and so does the rest.
            Note(what + " has no digits, so it and the fields after it read as 0");
            return;
        }
        if (i == 1 && !pointer && AsUnsigned(field.n) > 1)
            Note(what + " " + Written(line, field.at, field.n) + " reads as a press (1)");
        else if (i == kEventFieldCount - 1 &&
                 AsSigned(field.n) != WheelAmount(AsSigned(field.n)))
            Note(what + " " + Written(line, field.at, field.n) + " reads as " +
                 std::to_string(WheelAmount(AsSigned(field.n))));
        else
            NoteAltered(line, field.at, field.n, what, kEventFields[i].isSigned);
    }
    const std::size_t rest = SkipSeparators(line, fields[count - 1].n.end);
    if (rest < line.size())
        Note("the text after field " + std::to_string(count) + ", " +
             Quoted(line.substr(rest)) + ", is ignored");
}

void CSheetReader::Finish() {
    std::size_t events = 0;
    LeaveTarget(events);
    if (m_notes == nullptr)
        return;
    // Overridden key lines are noted late; put every note in line order and
    // give each line one note.
    std::stable_sort(m_notes->begin(), m_notes->end(),
                     [](const LineNote& a, const LineNote& b) { return a.line < b.line; });
    std::vector<LineNote> merged;
    for (LineNote& note : *m_notes) {
        if (!merged.empty() && merged.back().line == note.line)
            merged.back().reason += "; " + note.reason;
        else
            merged.push_back(std::move(note));
    }
    *m_notes = std::move(merged);
}

} // namespace

namespace {

Result ReadWith(CLineReader& lines, Worksheet& sheet, std::vector<LineNote>* notes) {
    CSheetReader reader(sheet, notes);
    Result result;
    try {
        while (lines.More()) {
            if (notes == nullptr) {
                // Runs of plain event lines are taken straight from the block.
                lines.Consume(reader.PlainLines(lines.Pending()));
                if (!lines.More())
                    break;
            }
            reader.Begin();
            const LineView line = lines.NextLine(&reader);
            if (line.cut)
                break; // the part before a failed read is no line
            if (line.streamed)
                reader.Streamed(line);
            else
                reader.Line(line.text);
        }
    } catch (const std::bad_alloc&) {
        result = {false, kOutOfMemory};
    }
    // The load target never outlives the reading, whatever ended it.
    try {
        reader.Finish();
    } catch (const std::bad_alloc&) {
        result = {false, kOutOfMemory};
    }
    if (result.ok && lines.Failed())
        result = {false, lines.Error()};
    return result;
}

} // namespace

Result ReadWorksheet(IByteSource& source, Worksheet& sheet, std::vector<LineNote>* notes,
                     const ReadOptions& options) {
    CTextSource text(source);
    CLineReader lines(text, options.blockSize, options.lineLimit);
    return ReadWith(lines, sheet, notes);
}

void LoadFromBytes(std::string_view bytes, Worksheet& sheet, std::vector<LineNote>* notes) {
    sheet.macros.clear();
    CMemorySource source(bytes);
    // Bytes in memory need no block larger than themselves.
    ReadOptions options;
    options.blockSize = std::clamp<std::size_t>(bytes.size(), 16, CLineReader::kDefaultBlockSize);
    ReadWorksheet(source, sheet, notes, options);
}

LoadResult Load(const NativePath& file, Worksheet& sheet, std::vector<LineNote>* notes) {
    CInputFile input;
    LoadResult result;
    if (!input.Open(file, result.error)) {
        result.ok = false;
        return result; // nothing has changed
    }
    // The encoding is told by the first bytes, read before anything changes.
    CTextSource text(input);
    if (!text.Start()) {
        result.ok = false;
        result.error = text.Error();
        return result;
    }
    // From here on the sheet's macros are the file's, however much of it is read.
    result.opened = true;
    sheet.macros.clear();
    CLineReader lines(text);
    static_cast<Result&>(result) = ReadWith(lines, sheet, notes);
    if (!result.ok && result.error == kOutOfMemory)
        result.error = "out of memory while reading " + PathText(file);
    return result;
}

LoadResult Load(const NativePath& file, Worksheet& sheet) {
    return Load(file, sheet, nullptr);
}

} // namespace loopdeck::worksheet
