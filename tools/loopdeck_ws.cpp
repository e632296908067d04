// loopdeck-ws: keeps worksheet files by hand.
//
//   loopdeck-ws normalize IN OUT   reads IN as Load does, writes OUT as Save does
//   loopdeck-ws check IN           tells which lines Load ignores or reads in part
//
// Both start from the program's starting state (setup key 144, clean key 145,
// no macros) and use the program's own reader and writer, so what the tool
// says is what the dialog does.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "loopdeck_version.h"
#include "worksheet/file_io.h"
#include "worksheet/worksheet.h"

namespace {

namespace ws = loopdeck::worksheet;

constexpr int kOk = 0;
constexpr int kNotUsedWhole = 1;
constexpr int kError = 2;

// A command-line argument, as text for matching and as a path for files.
struct Arg {
    std::string text;
    ws::NativePath path;
};

constexpr const char* kUsage = "usage: loopdeck-ws normalize IN OUT\n"
                               "       loopdeck-ws check IN\n"
                               "       loopdeck-ws --help | --version\n";

constexpr const char* kHelp =
    "loopdeck-ws: keeps Loopdeck worksheet files (.ws) by hand.\n"
    "\n"
    "  normalize IN OUT  read IN exactly as Loopdeck's Load does, starting from the\n"
    "                    program's starting state (setup key 144, clean key 145, no\n"
    "                    macros), and write OUT exactly as Save does. OUT is replaced\n"
    "                    only once it is complete; on an error it stays as it was.\n"
    "  check IN          list every line that Load ignores, reads only in part or\n"
    "                    reads with another value than the one written, with its\n"
    "                    line number and the reason, then the hotkeys and the number\n"
    "                    of macros and events (keys, buttons, wheel turns) and\n"
    "                    pointer moves that Load would keep.\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "Exit status: 0 success (check: every line was used whole), 1 check found lines\n"
    "that were not used whole, 2 an error or a usage error.\n";

// Text for a console reaches it as UTF-16, since its code page would garble
// UTF-8 file names; a file or pipe gets the UTF-8 bytes.
void Print(std::FILE* stream, const std::string& text) {
#ifdef _WIN32
    HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
        std::fflush(stream);
        const int length = static_cast<int>(text.size());
        std::wstring wide(static_cast<std::size_t>(
                              MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0)),
                          L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(),
                            static_cast<int>(wide.size()));
        DWORD written = 0;
        if (!wide.empty())
            WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stream);
}

// Text for the terminal: control bytes shown as \xNN, everything else as it
// is. Everything that comes from a file, its name included, goes through it.
std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int UsageError(const std::string& what) {
    Print(stderr, "loopdeck-ws: " + Printable(what) + "\n" + kUsage);
    return kError;
}

int Fail(const std::string& error) {
    Print(stderr, "loopdeck-ws: " + Printable(error) + "\n");
    return kError;
}

// The program's hotkeys before any Load.
ws::Worksheet StartingSheet() {
    ws::Worksheet sheet;
    sheet.setupKey = 144; // Num Lock
    sheet.cleanKey = 145; // Scroll Lock
    return sheet;
}

// How much of a line `check` shows: enough to find it in an editor.
constexpr std::size_t kEchoBytes = 200;

int Normalize(const Arg& in, const Arg& out) {
    ws::Worksheet sheet = StartingSheet();
    const ws::Result loaded = ws::Load(in.path, sheet);
    if (!loaded.ok)
        return Fail(loaded.error);
    const ws::Result saved = ws::Save(out.path, sheet);
    if (!saved.ok)
        return Fail(saved.error);
    return kOk;
}

int Check(const Arg& in) {
    ws::Worksheet sheet = StartingSheet();
    std::vector<ws::LineNote> notes;
    const ws::Result loaded = ws::Load(in.path, sheet, &notes);
    const std::string name = Printable(in.text);
    for (const ws::LineNote& note : notes) {
        std::string echo = Printable(std::string_view(note.text).substr(0, kEchoBytes));
        if (note.length > kEchoBytes)
            echo += " ... (" + std::to_string(note.length) + " bytes)";
        Print(stdout, name + ":" + std::to_string(note.line) + ": " + Printable(note.reason) +
                          "\n    " + echo + "\n");
    }
    if (!loaded.ok)
        return Fail(loaded.error);
    // Events as the window counts them: keys, buttons and wheel turns; the
    // moves of pointer paths on their own, when there are any.
    std::size_t events = 0;
    std::size_t moves = 0;
    for (const ws::Macro& macro : sheet.macros) {
        const std::size_t counted = ws::CountedEvents(macro.events);
        events += counted;
        moves += macro.events.size() - counted;
    }
    const auto count = [](std::size_t n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    Print(stdout, "setup key " + std::to_string(sheet.setupKey) + ", clean key " +
                      std::to_string(sheet.cleanKey) + ", " + count(sheet.macros.size(), "macro") +
                      ", " + count(events, "event") +
                      (moves != 0 ? " and " + count(moves, "move") : std::string()) + "; " +
                      count(notes.size(), "line") + " not used whole\n");
    return notes.empty() ? kOk : kNotUsedWhole;
}

int Run(const std::vector<Arg>& args) {
    if (args.empty())
        return UsageError("no command given");
    const std::string& command = args[0].text;
    if (command == "--help" || command == "-h") {
        if (args.size() != 1)
            return UsageError("--help takes no arguments");
        Print(stdout, std::string(kHelp) + kUsage);
        return kOk;
    }
    if (command == "--version") {
        if (args.size() != 1)
            return UsageError("--version takes no arguments");
        std::printf("loopdeck-ws %s\n", LOOPDECK_VERSION);
        return kOk;
    }
    if (command == "normalize") {
        if (args.size() != 3)
            return UsageError("normalize takes two files, IN and OUT");
        return Normalize(args[1], args[2]);
    }
    if (command == "check") {
        if (args.size() != 2)
            return UsageError("check takes one file, IN");
        return Check(args[1]);
    }
    return UsageError("unknown command \"" + command + "\"");
}

// Ends every run: out of memory anywhere, or output that could not be
// written (a full disk), is an error of one line, never an abort.
int Finish(const std::vector<Arg>& args) {
    int status;
    try {
        status = Run(args);
    } catch (const std::bad_alloc&) {
        status = Fail("out of memory");
    } catch (const std::exception& e) {
        status = Fail(e.what());
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Print(stderr, "loopdeck-ws: cannot write the output\n");
        return kError;
    }
    return status;
}

} // namespace

#ifdef _WIN32
// Wide arguments, so that every file name Windows can hold gets through.
int wmain(int argc, wchar_t** argv) {
    try {
        std::vector<Arg> args;
        for (int i = 1; i < argc; ++i) {
            ws::NativePath path(argv[i]);
            args.push_back({ws::PathText(path), path});
        }
        return Finish(args);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
}
#else
int main(int argc, char** argv) {
    try {
        std::vector<Arg> args;
        for (int i = 1; i < argc; ++i)
            args.push_back({argv[i], ws::NativePath(argv[i])});
        return Finish(args);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
}
#endif
