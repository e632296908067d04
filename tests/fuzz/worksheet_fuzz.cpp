// libFuzzer target for the worksheet reader.
//
// Whatever the bytes, the reader must not crash, leak or hang, and what it
// keeps must be a fixed point of the format: normalising the result again
// gives the same bytes. The notes that `check` prints must not change what
// is read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/macro_engine.h"
#include "platform/headless/headless_services.h"
#include "worksheet/worksheet.h"

namespace {

using loopdeck::CMacroEngine;
namespace ws = loopdeck::worksheet;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "worksheet fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    loopdeck::HeadlessServices services;

    CMacroEngine engine(services);
    std::vector<ws::LineNote> notes;
    ws::LoadFromBytes(bytes, engine, &notes);
    Require(engine.m_pCurMacro == nullptr, "the load target outlived the reading");
    for (const auto& macro : engine.m_macros) {
        Require(macro->m_keys[0] != 0, "a macro without a trigger code in slot 0");
        for (const auto& event : macro->m_events)
            Require(event.bVk != 0 && event.bDown <= 1, "an event that no line can give");
    }
    for (std::size_t i = 1; i < notes.size(); ++i)
        Require(notes[i - 1].line < notes[i].line, "notes out of line order");
    const std::string once = ws::FormatWorksheet(engine);

    CMacroEngine plain(services);
    ws::LoadFromBytes(bytes, plain);
    Require(ws::FormatWorksheet(plain) == once, "the notes changed what was read");

    CMacroEngine again(services);
    std::vector<ws::LineNote> againNotes;
    ws::LoadFromBytes(once, again, &againNotes);
    Require(ws::FormatWorksheet(again) == once, "normalising twice differs from once");
    Require(againNotes.empty(), "a normalised worksheet is not used whole");
    return 0;
}
