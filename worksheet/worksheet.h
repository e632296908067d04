// Worksheet files: the text file that holds the two hotkeys and every macro.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/macro_engine.h"

namespace loopdeck::worksheet {

// A file name in the system's own form: UTF-16 on Windows, bytes elsewhere.
// Kept apart from std::filesystem, whose locale machinery would triple the
// size of the statically linked Windows program.
#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

class IByteSource;

struct Result {
    bool ok = true;
    std::string error; // when !ok: what failed, in plain words, naming the file
};

// Writes the hotkeys and every macro (the list's macros, then a macro that is
// playing) to the file that `file` finally names, through any links. The old
// file is replaced only once the new one is complete on disk, and on any
// failure it is left as it was; the few files that must be written in place
// (see CAtomicFile) get their full size reserved before a byte changes.
Result Save(const NativePath& file, const CMacroEngine& engine);

// Opens `file`; if that fails nothing changes. Otherwise resets the engine
// (ResetAll) and reads the hotkeys and macros from the file.
Result Load(const NativePath& file, CMacroEngine& engine);

// --- for the command-line tool, the fuzzer and the tests ---------------------

// One line that Load ignores, or reads only in part or with another value
// than the one written, and why, in plain words. Comment lines and blank
// lines are meant to have no effect and get no note.
struct LineNote {
    std::size_t line = 0;   // counted from 1; CR LF and LF CR end one line each
    std::string text;       // the line as it stands in the file, without its line end
    std::string reason;     // several reasons are joined with "; "
    std::size_t length = 0; // the line's length; `text` may hold only its start
};

// Load, also telling which lines it did not use whole.
Result Load(const NativePath& file, CMacroEngine& engine, std::vector<LineNote>* notes);

// ResetAll, then the reading of `bytes` exactly as Load reads a file.
void LoadFromBytes(std::string_view bytes, CMacroEngine& engine,
                   std::vector<LineNote>* notes = nullptr);

// How the reading takes its bytes; the defaults are Load's. Smaller sizes
// put block edges and streamed lines where tests want them.
struct ReadOptions {
    std::size_t blockSize = 256 * 1024;
    std::size_t lineLimit = 64 * 1024; // longer lines are read as they stream
};

// The reading alone, from any source, for an engine that ResetAll has just
// emptied. Ends with the load target cleared, also when the source fails.
Result ReadWorksheet(IByteSource& source, CMacroEngine& engine,
                     std::vector<LineNote>* notes = nullptr, const ReadOptions& options = {});

// The exact bytes that Save writes for the engine's state.
std::string FormatWorksheet(const CMacroEngine& engine);

} // namespace loopdeck::worksheet
