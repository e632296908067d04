// A second reading of worksheets, written from docs/worksheet.md alone and
// as plainly as possible, to compare with the real reader: a misreading that
// the real reader makes consistently shows only against a second opinion.
// It shares no code with worksheet/, its number rules included, and it holds
// the whole file in memory, which is fine for the inputs of a fuzzer.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/worksheet_helpers.h"

namespace loopdeck::testing::reference {

// Editors' byte order marks: UTF-8's is dropped, UTF-16 becomes UTF-8, with
// "?" for a surrogate that has no partner.
inline std::string Decode(const std::string& file) {
    if (file.rfind("\xEF\xBB\xBF", 0) == 0)
        return file.substr(3);
    const bool little = file.rfind("\xFF\xFE", 0) == 0;
    const bool big = file.rfind("\xFE\xFF", 0) == 0;
    if (!little && !big)
        return file;
    std::vector<unsigned> units;
    for (std::size_t i = 2; i < file.size(); i += 2) {
        if (i + 1 == file.size()) {
            units.push_back(0xFFFF); // half a character: not ASCII
            break;
        }
        const unsigned a = static_cast<unsigned char>(file[i]);
        const unsigned b = static_cast<unsigned char>(file[i + 1]);
        units.push_back(little ? a + b * 256 : a * 256 + b);
    }
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        unsigned u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            u = 0x10000 + (u - 0xD800) * 0x400 + (units[i + 1] - 0xDC00);
            ++i; // a surrogate pair is one character
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            text += '?';
            continue;
        }
        if (u == 0xFFFF && i + 1 == units.size() && file.size() % 2 == 1) {
            text += '?'; // the half character at the end
            continue;
        }
        if (u < 0x80) {
            text += static_cast<char>(u);
        } else if (u < 0x800) {
            text += static_cast<char>(0xC0 + u / 64);
            text += static_cast<char>(0x80 + u % 64);
        } else if (u < 0x10000) {
            text += static_cast<char>(0xE0 + u / 4096);
            text += static_cast<char>(0x80 + u / 64 % 64);
            text += static_cast<char>(0x80 + u % 64);
        } else {
            text += static_cast<char>(0xF0 + u / 262144);
            text += static_cast<char>(0x80 + u / 4096 % 64);
            text += static_cast<char>(0x80 + u / 64 % 64);
            text += static_cast<char>(0x80 + u % 64);
        }
    }
    return text;
}

// The code points of a name, or nothing when its bytes are no UTF-8.
inline bool CodePoints(const std::string& s, std::vector<unsigned>& points) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned b = static_cast<unsigned char>(s[i]);
        int more = b < 0x80 ? 0 : b >= 0xC0 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2
                                : b >= 0xF0 && b < 0xF8 ? 3 : -1;
        if (more < 0 || s.size() - i < static_cast<std::size_t>(more) + 1)
            return false;
        unsigned p = more == 0 ? b : more == 1 ? b & 0x1F : more == 2 ? b & 0x0F : b & 0x07;
        for (int k = 1; k <= more; ++k) {
            const unsigned c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if (c < 0x80 || c > 0xBF)
                return false;
            p = p * 64 + (c & 0x3F);
        }
        const unsigned least[] = {0, 0x80, 0x800, 0x10000};
        if (p < least[more] || p > 0x10FFFF || (p >= 0xD800 && p <= 0xDFFF))
            return false; // too long a form, beyond Unicode, or a surrogate
        points.push_back(p);
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

inline std::string TrimBlanks(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A name's value: 1 to 64 characters of UTF-8, none a control character.
inline bool IsName(const std::string& value) {
    std::vector<unsigned> points;
    bool ok = !value.empty() && CodePoints(value, points) && points.size() <= 64;
    for (unsigned p : points)
        ok = ok && !(p < 32 || (p >= 127 && p < 160));
    return ok;
}

// "key=value" pairs after a trigger line's first ";", each taken only when
// its value is valid; the last valid value of a key wins.
inline void ReadAttributes(const std::string& text, SheetMacro& macro) {
    std::size_t from = 0;
    while (true) {
        const std::size_t semicolon = text.find(';', from);
        const std::string pair = text.substr(from, semicolon - from);
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos) {
            const std::string key = TrimBlanks(pair.substr(0, equals));
            const std::string value = TrimBlanks(pair.substr(equals + 1));
            if (key == "name") {
                if (IsName(value))
                    macro.name = value;
            } else if ((key == "repeat" || key == "speed") && !value.empty() &&
                       value.find_first_not_of("0123456789") == std::string::npos) {
                std::string digits = value.substr(std::min(value.find_first_not_of('0'), value.size()));
                const bool fits = digits.size() <= 7;
                const unsigned long n = fits && !digits.empty() ? std::stoul(digits) : fits ? 0 : 99999999;
                if (key == "repeat" && n <= 1000000)
                    macro.repeat = static_cast<std::uint32_t>(n);
                if (key == "speed" && n >= 10 && n <= 1000)
                    macro.speed = static_cast<std::uint32_t>(n);
            }
        }
        if (semicolon == std::string::npos)
            return;
        from = semicolon + 1;
    }
}

// CR LF, LF CR, CR and LF each end a line; the last line needs no end.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            ++i;
            continue;
        }
        const char partner = c == '\r' ? '\n' : '\r';
        i += (i + 1 < text.size() && text[i + 1] == partner) ? 2 : 1;
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// One number, read as the Windows C runtime reads it: white space, a sign,
// digits. `found` tells whether there were digits; without them nothing is
// consumed.
struct Number {
    bool found = false;
    bool minus = false;
    std::string digits; // without leading zeros
};

inline Number ReadNumber(const std::string& s, std::size_t& pos) {
    std::size_t i = pos;
    while (i < s.size() && std::string(" \t\n\v\f\r").find(s[i]) != std::string::npos)
        ++i;
    Number n;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        n.minus = s[i] == '-';
        ++i;
    }
    const std::size_t first = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    if (i == first)
        return {};
    n.found = true;
    n.digits = s.substr(first, i - first);
    n.digits.erase(0, n.digits.find_first_not_of('0'));
    pos = i;
    return n;
}

// "digits" compared as numbers: shorter is smaller, then by text.
inline bool Above(const std::string& digits, const std::string& limit) {
    return digits.size() != limit.size() ? digits.size() > limit.size() : digits > limit;
}

inline unsigned long long Magnitude(const Number& n) {
    if (Above(n.digits, "4294967295"))
        return 4294967295ull;
    return n.digits.empty() ? 0 : std::stoull(n.digits);
}

inline std::uint32_t Unsigned(const Number& n) {
    const unsigned long long m = Magnitude(n);
    return static_cast<std::uint32_t>(n.minus ? (4294967296ull - m) % 4294967296ull : m);
}

inline std::int32_t Signed(const Number& n) {
    const long long m = static_cast<long long>(Magnitude(n));
    const long long v = n.minus ? -m : m;
    return static_cast<std::int32_t>(v < -2147483648ll  ? -2147483648ll
                                     : v > 2147483647ll ? 2147483647ll
                                                        : v);
}

inline bool IsKeyCode(const Number& n) {
    const std::uint32_t v = Unsigned(n);
    return n.found && v >= 1 && v <= 255;
}

inline void SkipSeparators(const std::string& s, std::size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == ','))
        ++pos;
}

// Which Loopdeck reads: this one, or one from before move and wheel lines,
// which skips them as lines without a key code.
enum class Reader { Current, Older };

// A macro's delays from its lines' fifth fields (in dwDelay): a key or button
// line waits until the next one, a move or wheel line comes its offset before
// the next one (in a macro without any, before the end of the cycle). The
// times count from the first key line; a line never comes before the one
// above it, nor the next cycle before the last line.
inline void SetDelays(std::vector<MACROEVENT>& events) {
    if (events.empty())
        return;
    std::vector<long long> at;
    long long next = 0;
    bool keys = false;
    for (const MACROEVENT& e : events) {
        long long t = e.bVk != 0 ? next : next - static_cast<long long>(e.dwDelay);
        if (!at.empty())
            t = std::max(t, at.back());
        if (e.bVk != 0) {
            next = t + static_cast<long long>(e.dwDelay);
            keys = true;
        }
        at.push_back(t);
    }
    const long long end = keys ? at.front() + next : 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        events[i].dwDelay = static_cast<std::uint32_t>(at[i + 1] - at[i]);
    events.back().dwDelay = static_cast<std::uint32_t>(std::max(end - at.back(), 0ll));
}

// Reads `file` onto `sheet`, which holds the hotkeys from before the Load.
inline Sheet Read(const std::string& file, Sheet sheet, Reader reader = Reader::Current) {
    sheet.macros.clear();
    bool haveMacro = false;
    for (std::string line : Lines(Decode(file))) {
        line = line.substr(0, line.find('\0'));
        const std::size_t start = line.find_first_not_of(" \t");
        line = start == std::string::npos ? "" : line.substr(start);
        line = line.substr(0, line.find_last_not_of(" \t") + 1);
        if (line.rfind("***", 0) == 0) {
            SheetMacro macro;
            const std::size_t semicolon = line.find(';');
            const std::string codes = line.substr(0, semicolon);
            std::size_t pos = 3;
            int count = 0;
            while (count < 5) {
                SkipSeparators(codes, pos);
                const Number n = ReadNumber(codes, pos);
                if (!IsKeyCode(n))
                    break;
                macro.keys[static_cast<std::size_t>(count++)] = static_cast<KeyCode>(Unsigned(n));
            }
            if (count > 0) {
                if (semicolon != std::string::npos)
                    ReadAttributes(line.substr(semicolon + 1), macro);
                sheet.macros.push_back(macro);
                haveMacro = true;
            }
        } else if (line.rfind("*", 0) == 0) {
            const bool clean = line.rfind("**", 0) == 0;
            std::size_t pos = clean ? 2 : 1;
            const Number n = ReadNumber(line, pos);
            if (IsKeyCode(n))
                (clean ? sheet.cleanKey : sheet.setupKey) = static_cast<KeyCode>(Unsigned(n));
        } else if (line.rfind("//", 0) == 0) {
            // a comment
        } else if (haveMacro) {
            std::size_t pos = 0;
            const Number vk = ReadNumber(line, pos);
            Number fields[5];
            for (Number& field : fields) {
                SkipSeparators(line, pos);
                field = ReadNumber(line, pos);
                if (!field.found)
                    break; // the position stays: every later field is empty too
            }
            const std::uint32_t second = fields[0].found ? Unsigned(fields[0]) : 0;
            // Key code 0 as a number, and a kind: 0 move, 1 wheel, 2 horizontal wheel.
            const bool pointer =
                reader == Reader::Current && vk.found && Unsigned(vk) == 0 && second <= 2;
            if (!IsKeyCode(vk) && !pointer)
                continue;
            MACROEVENT e{};
            e.bVk = static_cast<KeyCode>(Unsigned(vk));
            e.bDown = pointer ? static_cast<std::uint8_t>(second) : second != 0 ? 1 : 0;
            e.nX = fields[1].found ? Signed(fields[1]) : 0;
            e.nY = fields[2].found ? Signed(fields[2]) : 0;
            e.dwDelay = fields[3].found ? Unsigned(fields[3]) : 0;
            if (pointer && second != 0 && fields[4].found)
                e.nWheel = static_cast<std::int16_t>(
                    std::clamp<std::int32_t>(Signed(fields[4]), -32768, 32767));
            sheet.macros.back().events.push_back(e);
        }
    }
    if (reader == Reader::Current) {
        for (SheetMacro& macro : sheet.macros)
            SetDelays(macro.events);
    }
    return sheet;
}

} // namespace loopdeck::testing::reference
