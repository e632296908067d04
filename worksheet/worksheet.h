// Worksheet files: the text file that holds the two hotkeys and every macro.
#pragma once

#include <filesystem>
#include <string>

#include "engine/macro_engine.h"

namespace loopdeck::worksheet {

struct Result {
    bool ok = true;
    std::string error; // when !ok: what failed, in plain words, naming the file
};

// Writes the hotkeys and every macro (the list's macros, then a macro that is
// playing) to `file`. The old file is replaced only once the new one is
// complete on disk: on any failure it is left as it was.
Result Save(const std::filesystem::path& file, const CMacroEngine& engine);

// Opens `file`; if that fails nothing changes. Otherwise resets the engine
// (ResetAll) and reads the hotkeys and macros from the file.
Result Load(const std::filesystem::path& file, CMacroEngine& engine);

} // namespace loopdeck::worksheet
