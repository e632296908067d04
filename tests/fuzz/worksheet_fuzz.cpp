// libFuzzer target for the worksheet reader and writer.
//
// Whatever the bytes, the reader must not crash, leak or hang, and what it
// keeps must be a fixed point of the format: normalising the result again
// gives the same bytes. The notes that `check` prints must not change what
// is read; a second, plain reader must agree; reads split at any sizes, and
// long lines read as they stream, must give the same result; a failed read
// ends the reading with what came before it. The same bytes also make a
// sheet, which must read back as Save wrote it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/reference_reader.h"
#include "tests/support/worksheet_helpers.h"
#include "worksheet/file_io.h"
#include "worksheet/timeline.h"
#include "worksheet/worksheet.h"

namespace {

namespace ws = loopdeck::worksheet;
namespace lt = loopdeck::testing;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "worksheet fuzz: %s\n", what);
        std::abort();
    }
}

// The fuzzer's own choices, taken from the last bytes of its input (the
// worksheet is the whole input, so the seeds stay worksheets).
class Choices {
public:
    explicit Choices(std::string_view bytes) : m_bytes(bytes) {}
    unsigned Next() {
        if (m_bytes.empty())
            return m_count++ * 7 + 3;
        const auto byte =
            static_cast<unsigned char>(m_bytes[m_bytes.size() - 1 - m_at % m_bytes.size()]);
        ++m_at;
        return byte + m_count++;
    }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
    unsigned m_count = 0;
};

// Hands out the bytes in reads of chosen sizes, and fails the chosen read.
class SplitSource final : public ws::IByteSource {
public:
    SplitSource(std::string_view bytes, std::vector<std::size_t> sizes, int failAt)
        : m_bytes(bytes), m_sizes(std::move(sizes)), m_failAt(failAt) {}
    std::ptrdiff_t Read(char* buffer, std::size_t size) override {
        if (m_calls++ == m_failAt) {
            m_failed = true;
            return -1;
        }
        const std::size_t want = m_sizes[static_cast<std::size_t>(m_calls) % m_sizes.size()];
        const std::size_t n = std::min({size, want, m_bytes.size()});
        std::memcpy(buffer, m_bytes.data(), n);
        m_bytes.remove_prefix(n);
        return static_cast<std::ptrdiff_t>(n);
    }
    std::string Error() const override { return "the chosen read failed"; }
    bool Failed() const { return m_failed; }

private:
    bool m_failed = false;
    std::string_view m_bytes;
    std::vector<std::size_t> m_sizes;
    int m_failAt;
    int m_calls = 0;
};

lt::Sheet ReadSplit(std::string_view bytes, Choices& choose, int failAt, ws::Result& result) {
    lt::Sheet sheet = lt::StartingSheet();
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 4; ++i)
        sizes.push_back(1 + choose.Next() % 9);
    SplitSource source(bytes, sizes, failAt);
    ws::ReadOptions options;
    options.blockSize = 1 + choose.Next() % 40;
    options.lineLimit = choose.Next() % 24;
    result = ws::ReadWorksheet(source, sheet, nullptr, options);
    Require(source.Failed() ? !result.ok && result.error == source.Error() : result.ok,
            "a failed read was not reported, or one was that did not fail");
    return sheet;
}

// A failed read keeps what came before it: the macros read are those of the
// whole file, but for the last, whose events may stop early. Its last event
// then waits as the lines read make it: the lines after it could have told
// otherwise.
bool IsCutShort(const lt::Sheet& cut, const lt::Sheet& whole) {
    if (cut.macros.size() > whole.macros.size())
        return false;
    for (std::size_t i = 0; i < cut.macros.size(); ++i) {
        const lt::SheetMacro& a = cut.macros[i];
        const lt::SheetMacro& b = whole.macros[i];
        if (a.keys != b.keys || a.name != b.name || a.repeat != b.repeat ||
            a.speed != b.speed || a.events.size() > b.events.size())
            return false;
        const bool last = i + 1 == cut.macros.size();
        if (!last && a.events.size() != b.events.size())
            return false;
        for (std::size_t k = 0; k < a.events.size(); ++k) {
            ws::MacroEvent e = a.events[k];
            if (last && k + 1 == a.events.size())
                e.dwDelay = b.events[k].dwDelay;
            if (!(e == b.events[k]))
                return false;
        }
    }
    return true;
}

// A sheet made from the bytes, with what recording cannot make but a
// program may hold: empty first slots (the leading-comma form), an empty
// trigger, key code 0 with kinds that are none, direction bytes above 1,
// amounts on events that are no wheel turn. Moves and wheel turns come with
// delays small enough that no line's time passes 32 bits.
lt::Sheet MakeState(Choices& choose) {
    lt::Sheet sheet;
    sheet.setupKey = static_cast<ws::KeyCode>(1 + choose.Next() % 255);
    sheet.cleanKey = static_cast<ws::KeyCode>(1 + choose.Next() % 255);
    const unsigned macros = choose.Next() % 5;
    for (unsigned m = 0; m < macros; ++m) {
        lt::SheetMacro macro;
        for (auto& key : macro.keys)
            key = static_cast<ws::KeyCode>(choose.Next() % 3 == 0 ? 0 : choose.Next());
        // Names and numbers a trigger line can carry, and some it cannot.
        static const char* const kPieces[] = {"a", "Z", " ", "\t", ";", "=", "\r", "\xC3\xA9",
                                              "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3",
                                              "\xC2\x85", "9"};
        const unsigned pieces = choose.Next() % 3 == 0 ? choose.Next() % 70 : 0;
        for (unsigned i = 0; i < pieces; ++i)
            macro.name += kPieces[choose.Next() % std::size(kPieces)];
        static const std::uint32_t kRepeats[] = {0, 1, 7, 1000000, 1000001, 4294967295u};
        static const std::uint32_t kSpeeds[] = {100, 10, 9, 250, 1000, 1001, 0};
        macro.repeat = kRepeats[choose.Next() % std::size(kRepeats)];
        macro.speed = kSpeeds[choose.Next() % std::size(kSpeeds)];
        const unsigned events = choose.Next() % 6;
        const bool pointers = choose.Next() % 2 == 0;
        for (unsigned e = 0; e < events; ++e) {
            const auto word = [&] {
                return choose.Next() << 24 ^ choose.Next() << 16 ^ choose.Next() << 8 ^
                       choose.Next();
            };
            const auto code = static_cast<std::uint8_t>(
                pointers && choose.Next() % 2 == 0 ? 0 : choose.Next());
            const auto down = static_cast<std::uint8_t>(code == 0 ? choose.Next() % 4 : choose.Next());
            const std::uint32_t delay = pointers ? word() % (1u << 28) : word();
            macro.events.push_back({code, down, static_cast<std::int32_t>(word()),
                                    static_cast<std::int32_t>(word()), delay,
                                    static_cast<std::int16_t>(word())});
        }
        sheet.macros.push_back(macro);
    }
    return sheet;
}

// What a state reads back as: codes packed into the first slots, an empty
// trigger's events going to the macro before it, key code 0 dropped, any
// direction but 0 a press; a name, repeat count or speed that no line can
// carry is not written, so the macro reads back with the default.
lt::Sheet AsReadBack(const lt::Sheet& state) {
    lt::Sheet sheet{state.setupKey, state.cleanKey, {}};
    for (const lt::SheetMacro& macro : state.macros) {
        lt::SheetMacro packed;
        std::size_t count = 0;
        for (const auto key : macro.keys)
            if (key != 0)
                packed.keys[count++] = key;
        if (count > 0) {
            const std::string& name = macro.name;
            if (lt::reference::IsName(name) && name.find(';') == std::string::npos &&
                lt::reference::TrimBlanks(name) == name)
                packed.name = name;
            if (macro.repeat <= 1000000)
                packed.repeat = macro.repeat;
            if (macro.speed >= 10 && macro.speed <= 1000)
                packed.speed = macro.speed;
            sheet.macros.push_back(packed);
        }
        if (sheet.macros.empty())
            continue;
        // The lines as Save writes them, each with its fifth field; an
        // event that no line carries leaves its time to the waits around it.
        // An empty trigger's lines go on the macro before, whose delays come
        // from all its lines together.
        const std::vector<std::uint32_t> times = ws::LineTimes(macro.events);
        for (std::size_t i = 0; i < macro.events.size(); ++i) {
            ws::MacroEvent e = macro.events[i];
            if (!ws::IsKeyEvent(e) && !ws::IsPointerEvent(e))
                continue;
            if (ws::IsKeyEvent(e))
                e.bDown = e.bDown != 0 ? 1 : 0;
            if (!ws::IsWheelEvent(e))
                e.nWheel = 0;
            e.dwDelay = ws::HasPointerEvents(macro.events) ? times[i] : e.dwDelay;
            sheet.macros.back().events.push_back(e);
        }
    }
    for (lt::SheetMacro& macro : sheet.macros)
        lt::reference::SetDelays(macro.events);
    return sheet;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    lt::Sheet whole = lt::StartingSheet();
    std::vector<ws::LineNote> notes;
    ws::LoadFromBytes(bytes, whole, &notes);
    for (const ws::Macro& macro : whole.macros) {
        Require(macro.keys[0] != 0, "a macro without a trigger code in slot 0");
        for (const ws::MacroEvent& event : macro.events)
            Require(event.bVk != 0 ? event.bDown <= 1 && event.nWheel == 0
                                   : event.bDown <= ws::kWheelHorizontal &&
                                         (ws::IsWheelEvent(event) || event.nWheel == 0),
                    "an event that no line can give");
    }
    for (std::size_t i = 1; i < notes.size(); ++i)
        Require(notes[i - 1].line < notes[i].line, "notes out of line order");
    const std::string once = ws::FormatWorksheet(whole);

    lt::Sheet plain = lt::StartingSheet();
    ws::LoadFromBytes(bytes, plain);
    Require(ws::FormatWorksheet(plain) == once, "the notes changed what was read");

    Require(lt::reference::Read(std::string(bytes), lt::StartingSheet()) == whole,
            "the plain reader reads otherwise");

    Choices choose(bytes);
    ws::Result split;
    Require(ReadSplit(bytes, choose, -1, split) == whole,
            "reads of other sizes, or a streamed line, read otherwise");
    const int failAt = static_cast<int>(choose.Next() % 12);
    const lt::Sheet cut = ReadSplit(bytes, choose, failAt, split);
    Require(IsCutShort(cut, whole), "a failed read kept what the file does not hold");

    lt::Sheet again = lt::StartingSheet();
    std::vector<ws::LineNote> againNotes;
    ws::LoadFromBytes(once, again, &againNotes);
    Require(ws::FormatWorksheet(again) == once, "normalising twice differs from once");
    Require(againNotes.empty(), "a normalised worksheet is not used whole");

    const lt::Sheet state = MakeState(choose);
    lt::Sheet readBack = lt::StartingSheet();
    ws::LoadFromBytes(ws::FormatWorksheet(state), readBack);
    Require(readBack == AsReadBack(state), "a saved state reads back otherwise");
    return 0;
}
