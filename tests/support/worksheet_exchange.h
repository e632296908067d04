// Save and Load as the front ends do them, for the tests that drive an
// engine: the engine's exchange with the worksheet's plain data.
#pragma once

#include <string_view>
#include <utility>

#include "engine/macro_engine.h"
#include "worksheet/worksheet.h"

namespace loopdeck::testing {

// Load as the front ends do it: the file is read into a sheet, which the
// engine takes once the file has been opened, also after a failed read.
inline worksheet::LoadResult LoadInto(CMacroEngine& engine, const worksheet::NativePath& file) {
    worksheet::Worksheet sheet;
    worksheet::LoadResult result = worksheet::Load(file, sheet);
    if (result.opened)
        engine.ImportWorksheet(std::move(sheet));
    return result;
}

// The same from bytes in memory, which always open.
inline void LoadBytesInto(CMacroEngine& engine, std::string_view bytes) {
    worksheet::Worksheet sheet;
    worksheet::LoadFromBytes(bytes, sheet);
    engine.ImportWorksheet(std::move(sheet));
}

} // namespace loopdeck::testing
