// The worksheet writer: Save and the exact bytes it writes.
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "worksheet/attributes.h"
#include "worksheet/file_io.h"
#include "worksheet/timeline.h"
#include "worksheet/worksheet.h"

namespace loopdeck::worksheet {

namespace {

// The digits of every number below 10,000, first digit first, padded to four bytes.
constexpr std::uint32_t kSmallNumbers = 10000;
struct SmallDigits {
    char text[kSmallNumbers][4];
};
void FillSmallDigits(SmallDigits& digits) {
    for (std::uint32_t value = 0; value < kSmallNumbers; ++value) {
        char reversed[4] = {};
        int length = 0;
        std::uint32_t rest = value;
        do {
            reversed[length++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        for (int i = 0; i < length; ++i)
            digits.text[value][i] = reversed[length - 1 - i];
    }
}
// Made at the first Save rather than stored in the program, whose download
// it would make 40 KB larger, and kept to the end. Two first Saves at once
// each make one and the later one's is dropped: no lock, and no guard of a
// function's static, whose support pulls thread code into the Windows
// program.
const SmallDigits& Digits() {
    static std::atomic<const SmallDigits*> digits{nullptr};
    const SmallDigits* known = digits.load(std::memory_order_acquire);
    if (known != nullptr)
        return *known;
    auto made = std::make_unique<SmallDigits>();
    FillSmallDigits(*made);
    if (digits.compare_exchange_strong(known, made.get(), std::memory_order_acq_rel))
        return *made.release();
    return *known;
}

// Formats lines into a buffer and hands it on in large writes.
class CSheetWriter {
public:
    static constexpr std::size_t kFileBufferSize = 256 * 1024;
    // Longer than the longest line: "0,1,-2147483648,-2147483648,4294967295,-32768\r\n".
    static constexpr std::size_t kLineRoom = 64;

    // `flush` gets each full buffer; once it fails, nothing more is handed on.
    template <typename Flush>
    CSheetWriter(std::size_t bufferSize, Flush flush)
        : m_flush(std::move(flush)), m_buffer(new char[bufferSize]), m_size(bufferSize) {}

    bool Write(const Worksheet& sheet) {
        KeyLine("*", sheet.setupKey);
        KeyLine("**", sheet.cleanKey);
        for (const Macro& macro : sheet.macros)
            WriteMacro(macro);
        return Flush();
    }

private:
    // A trigger line with every attribute: its codes, then a name of at most
    // four bytes a character and the two numbers with their keys.
    static constexpr std::size_t kTriggerRoom = 64 + 4 * kMaxNameChars + 32;

    char* Room(std::size_t room = kLineRoom) {
        if (m_used + room > m_size)
            Flush();
        return m_buffer.get() + m_used;
    }

    bool Flush() {
        if (m_ok && m_used > 0)
            m_ok = m_flush(m_buffer.get(), m_used);
        m_used = 0;
        return m_ok;
    }

    template <typename T> static char* Number(char* at, T value) {
        return std::to_chars(at, at + 16, value).ptr;
    }

    // The numbers of an event line are nearly all below 10,000: their digits
    // come whole from a table and their length from three comparisons, with
    // no branch on the length. A line has room for the four bytes stored.
    static char* Small(char* at, std::uint32_t value) {
        if (value < kSmallNumbers) {
            std::memcpy(at, Digits().text[value], 4);
            return at + 1 + (value >= 10) + (value >= 100) + (value >= 1000);
        }
        return Number(at, value);
    }

    static char* Small(char* at, std::int32_t value) {
        if (value < 0) {
            *at++ = '-';
            return Small(at, 0u - static_cast<std::uint32_t>(value));
        }
        return Small(at, static_cast<std::uint32_t>(value));
    }

    static char* Text(char* at, const char* text) {
        const std::size_t n = std::strlen(text);
        std::memcpy(at, text, n);
        return at + n;
    }

    void End(char* start, char* at) {
        *at++ = '\r';
        *at++ = '\n';
        m_used += static_cast<std::size_t>(at - start);
    }

    void KeyLine(const char* prefix, KeyCode key) {
        char* const start = Room();
        End(start, Number(Text(start, prefix), unsigned{key}));
    }

    // Only what differs from the defaults, so that a sheet without
    // attributes is written as it always was. A value that no line could
    // carry back (a name with a ";" or a line end in it) is not written: it
    // would break the line or the ones after it. Kept out of line, away from
    // the loop over the events.
    [[gnu::noinline]] static char* Attributes(char* at, const Macro& macro) {
        if (!macro.name.empty() && IsWritableName(macro.name)) {
            at = Text(at, ";name=");
            std::memcpy(at, macro.name.data(), macro.name.size());
            at += macro.name.size();
        }
        if (macro.repeat != kRepeatUntilStopped && IsValidRepeat(macro.repeat))
            at = Number(Text(at, ";repeat="), macro.repeat);
        if (macro.speed != kNormalSpeed && IsValidSpeed(macro.speed))
            at = Number(Text(at, ";speed="), macro.speed);
        if (macro.playWhileHeld)
            at = Text(at, ";play=held");
        return at;
    }

    void WriteMacro(const Macro& macro) {
        char* const start = Room(kTriggerRoom);
        char* at = Text(start, "***");
        for (int slot = 0; slot < kTriggerSlots; ++slot) {
            if (macro.keys[slot] == 0)
                continue; // empty slots write nothing...
            if (slot != 0)
                *at++ = ','; // ...but every code outside slot 0 has its comma
            at = Number(at, unsigned{macro.keys[slot]});
        }
        if (!macro.name.empty() || macro.repeat != kRepeatUntilStopped ||
            macro.speed != kNormalSpeed || macro.playWhileHeld)
            at = Attributes(at, macro);
        End(start, at);
        if (HasPointerEvents(macro.events)) {
            WritePointerMacro(macro.events);
            return;
        }
        for (const MacroEvent& e : macro.events)
            EventLine(e, e.dwDelay);
    }

    void EventLine(const MacroEvent& e, std::uint32_t time) {
        char* const line = Room();
        char* p = Small(line, std::uint32_t{e.bVk});
        *p++ = ',';
        p = Small(p, std::uint32_t{e.bDown});
        *p++ = ',';
        p = Small(p, e.nX);
        *p++ = ',';
        p = Small(p, e.nY);
        *p++ = ',';
        p = Small(p, time);
        if (IsWheelEvent(e)) {
            *p++ = ',';
            p = Small(p, std::int32_t{e.nWheel});
        }
        End(line, p);
    }

    // Moves and wheel turns among the keys: each line's fifth field comes
    // from the times of the whole macro. Kept out of line, away from the
    // plain loop above.
    [[gnu::noinline]] void WritePointerMacro(const std::vector<MacroEvent>& events) {
        const std::vector<std::uint32_t> times = LineTimes(events);
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (IsKeyEvent(events[i]) || IsPointerEvent(events[i]))
                EventLine(events[i], times[i]);
        }
    }

    std::function<bool(const char*, std::size_t)> m_flush;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_size;
    std::size_t m_used = 0;
    bool m_ok = true;
};

} // namespace

std::string FormatWorksheet(const Worksheet& sheet) {
    std::string bytes;
    CSheetWriter writer(16 * 1024, [&bytes](const char* data, std::size_t size) {
        bytes.append(data, size);
        return true;
    });
    writer.Write(sheet);
    return bytes;
}

Result Save(const NativePath& file, const Worksheet& sheet) {
    Result result;
    // A file written in place gets its room before a byte of it changes:
    // its size comes from a first pass that only counts.
    const auto size = [&sheet] {
        std::uint64_t bytes = 0;
        CSheetWriter(16 * 1024, [&bytes](const char*, std::size_t length) {
            bytes += length;
            return true;
        }).Write(sheet);
        return bytes;
    };
    CAtomicFile out;
    if (!out.Create(file, size, result.error)) {
        result.ok = false;
        return result;
    }
    CSheetWriter writer(CSheetWriter::kFileBufferSize, [&](const char* data, std::size_t length) {
        return out.Write(data, length, result.error);
    });
    // On failure `out` goes out of scope uncommitted: the temporary file is
    // removed and the old file stays as it was.
    result.ok = writer.Write(sheet) && out.Commit(result.error);
    return result;
}

} // namespace loopdeck::worksheet
