// Worksheet files: the text file that holds the two hotkeys and every macro.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "worksheet/worksheet_data.h"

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

// Writes the sheet's hotkeys and macros to the file that `file` finally
// names, through any links. The old file is replaced only once the new one is
// complete on disk, and on any failure it is left as it was; the few files
// that must be written in place (see CAtomicFile) get their full size
// reserved before a byte changes.
Result Save(const NativePath& file, const Worksheet& sheet);

struct LoadResult : Result {
    // The file was opened and its reading began: the sheet holds what was
    // read, all of it when ok, the lines before the failure otherwise. When
    // false, the sheet is as it was and nothing is to change.
    bool opened = false;
};

// Opens `file`; if that fails the sheet stays as it was. Otherwise empties
// the sheet's macros and reads the file into it: each macro the file holds,
// and a hotkey wherever the file has a valid line of its kind (the last such
// line wins; without one the sheet's value stays).
LoadResult Load(const NativePath& file, Worksheet& sheet);

// --- for the command-line tool, the fuzzer and the tests ---------------------

// One line that Load ignores, or reads only in part or with another value
// than the one written, and why, in plain words. Comment lines and blank
// lines are meant to have no effect and get no note. A remark is a note on
// a line that Load uses whole but that holds what the program would no
// longer make (a trigger of mouse buttons alone).
//
// With both hotkeys known after the reading (the sheet held them before,
// or the file set them), a pair that CheckHotkeys refuses is noted at the
// line that made it so: Load takes neither of this worksheet's hotkeys.
struct LineNote {
    std::size_t line = 0;   // counted from 1; CR LF and LF CR end one line each
    std::string text;       // the line as it stands in the file, without its line end
    std::string reason;     // several reasons are joined with "; "
    std::size_t length = 0; // the line's length; `text` may hold only its start
    bool remark = false;    // the line is used whole all the same
};

// Load's rule for a worksheet's hotkeys, as the worksheet tool applies it:
// when the hotkeys that the reading left in the sheet make a pair that
// CheckHotkeys refuses, both go back to the values they had before it
// (`setupBefore`, `cleanBefore`). Returns what was wrong.
HotkeyProblem KeepUsableHotkeys(Worksheet& sheet, KeyCode setupBefore, KeyCode cleanBefore);

// Load, also telling which lines it did not use whole.
LoadResult Load(const NativePath& file, Worksheet& sheet, std::vector<LineNote>* notes);

// Empties the sheet's macros, then reads `bytes` exactly as Load reads a file.
void LoadFromBytes(std::string_view bytes, Worksheet& sheet,
                   std::vector<LineNote>* notes = nullptr);

// How the reading takes its bytes; the defaults are Load's. Smaller sizes
// put block edges and streamed lines where tests want them.
struct ReadOptions {
    std::size_t blockSize = 256 * 1024;
    std::size_t lineLimit = 64 * 1024; // longer lines are read as they stream
};

// The reading alone, from any source, appending to the sheet's macros.
Result ReadWorksheet(IByteSource& source, Worksheet& sheet, std::vector<LineNote>* notes = nullptr,
                     const ReadOptions& options = {});

// The exact bytes that Save writes for the sheet.
std::string FormatWorksheet(const Worksheet& sheet);

} // namespace loopdeck::worksheet
