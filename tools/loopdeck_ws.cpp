// loopdeck-ws: keeps worksheet files by hand.
//
//   loopdeck-ws normalize IN OUT   reads IN as Load does, writes OUT as Save does
//   loopdeck-ws check IN           tells which lines Load ignores or reads in part
//
// Both start from the program's starting state (setup key 144, clean key 145,
// no macros) and use the engine's own Load and Save, so what the tool says is
// what the dialog does.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/macro_engine.h"
#include "loopdeck_version.h"
#include "platform/headless/headless_services.h"
#include "worksheet/file_io.h"
#include "worksheet/worksheet.h"

namespace {

using loopdeck::CMacroEngine;
using loopdeck::HeadlessServices;
namespace ws = loopdeck::worksheet;

constexpr int kOk = 0;
constexpr int kNotUsedWhole = 1;
constexpr int kError = 2;

// A command-line argument, as text for matching and as a path for files.
struct Arg {
    std::string text;
    ws::NativePath path;
};

constexpr const char* kUsage =
    "usage: loopdeck-ws normalize IN OUT\n"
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
    "                    of macros and events that Load would keep.\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "Exit status: 0 success (check: every line was used whole), 1 check found lines\n"
    "that were not used whole, 2 an error or a usage error.\n";

int UsageError(const std::string& what) {
    std::fprintf(stderr, "loopdeck-ws: %s\n%s", what.c_str(), kUsage);
    return kError;
}

int Fail(const std::string& error) {
    std::fprintf(stderr, "loopdeck-ws: %s\n", error.c_str());
    return kError;
}

// A line for the terminal: control bytes shown as \xNN, everything else as it is.
std::string Printable(const std::string& text) {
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

int Normalize(const Arg& in, const Arg& out) {
    HeadlessServices services;
    CMacroEngine engine(services);
    const ws::Result loaded = ws::Load(in.path, engine);
    if (!loaded.ok)
        return Fail(loaded.error);
    const ws::Result saved = ws::Save(out.path, engine);
    if (!saved.ok)
        return Fail(saved.error);
    return kOk;
}

int Check(const Arg& in) {
    HeadlessServices services;
    CMacroEngine engine(services);
    std::vector<ws::LineNote> notes;
    const ws::Result loaded = ws::Load(in.path, engine, &notes);
    for (const ws::LineNote& note : notes) {
        std::printf("%s:%zu: %s\n    %s\n", in.text.c_str(), note.line, note.reason.c_str(),
                    Printable(note.text).c_str());
    }
    if (!loaded.ok)
        return Fail(loaded.error);
    std::size_t events = 0;
    for (const auto& macro : engine.m_macros)
        events += macro->m_events.size();
    std::printf("setup key %u, clean key %u, %zu macro%s, %zu event%s; %zu line%s not used whole\n",
                unsigned{engine.m_nSetupKey}, unsigned{engine.m_nCleanKey},
                engine.m_macros.size(), engine.m_macros.size() == 1 ? "" : "s", events,
                events == 1 ? "" : "s", notes.size(), notes.size() == 1 ? "" : "s");
    return notes.empty() ? kOk : kNotUsedWhole;
}

int Run(const std::vector<Arg>& args) {
    if (args.empty())
        return UsageError("no command given");
    const std::string& command = args[0].text;
    if (command == "--help" || command == "-h") {
        if (args.size() != 1)
            return UsageError("--help takes no arguments");
        std::fputs(kHelp, stdout);
        std::fputs(kUsage, stdout);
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

} // namespace

#ifdef _WIN32
// Wide arguments, so that every file name Windows can hold gets through.
int wmain(int argc, wchar_t** argv) {
    std::vector<Arg> args;
    for (int i = 1; i < argc; ++i) {
        ws::NativePath path(argv[i]);
        args.push_back({ws::PathText(path), path});
    }
    return Run(args);
}
#else
int main(int argc, char** argv) {
    std::vector<Arg> args;
    for (int i = 1; i < argc; ++i)
        args.push_back({argv[i], ws::NativePath(argv[i])});
    return Run(args);
}
#endif
