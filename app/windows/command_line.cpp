/*
 * Sorts the arguments in one pass from left to right into a single action, and holds the texts
 * that answer help and usage errors. The first help, version or faulty argument ends the pass;
 * otherwise the action stays Run, with or without a worksheet.
 */
#include "app/windows/command_line.h"

namespace loopdeck {

WindowsCommandLine ParseWindowsCommandLine(const std::vector<std::wstring>& args) {
    WindowsCommandLine result;
    bool optionsEnded = false;
    bool haveWorksheet = false;
    for (const std::wstring& arg : args) {
        // After this, every non-empty argument is a worksheet name: `-- -a.ws` gives "-a.ws", and
        // a second "--" would be a name too.
        if (!optionsEnded && arg == L"--") {
            optionsEnded = true;
            continue;
        }
        // Tested before the general dash check below, which would refuse "--help" and "-h" as
        // unknown. With `a.ws --help` the action is Help, though `worksheet` is already filled.
        if (!optionsEnded && (arg == L"--help" || arg == L"-h" || arg == L"/?")) {
            result.action = WindowsCommandLine::Action::Help;
            return result;
        }
        if (!optionsEnded && arg == L"--version") {
            result.action = WindowsCommandLine::Action::Version;
            return result;
        }
        // A lone "-" is too short to be an option and passes as a worksheet name.
        if (!optionsEnded && arg.size() > 1 && arg[0] == L'-') {
            result.action = WindowsCommandLine::Action::UsageError;
            result.error = L"unknown option " + arg;
            return result;
        }
        // An empty argument (a shortcut with "" for its file) names nothing.
        if (arg.empty())
            continue;
        if (haveWorksheet) {
            result.action = WindowsCommandLine::Action::UsageError;
            result.error = L"only one worksheet can be loaded";
            return result;
        }
        result.worksheet = arg;
        haveWorksheet = true;
    }
    return result;
}

// Ends with a line break, so the "\n" that WindowsHelpText adds next makes a blank line.
std::wstring WindowsUsageText() {
    return L"usage: loopdeck.exe [WORKSHEET]\n"
           L"       loopdeck.exe --help | --version\n";
}

std::wstring WindowsHelpText() {
    return WindowsUsageText() +
           L"\n"
           L"Records keyboard and mouse input into macros and plays them back.\n"
           L"Press and release the setup key (Num Lock) alone, then a key combination,\n"
           L"to record a macro for that combination; the setup key again ends the\n"
           L"recording. The combination plays the macro over and over until it is\n"
           L"held down again.\n"
           L"\n"
           L"  WORKSHEET   a worksheet file (.ws) to load at start, as Load does;\n"
           L"              when Loopdeck runs already, that copy comes forward and\n"
           L"              loads it\n"
           L"  --help      this text\n"
           L"  --version   the version\n";
}

} // namespace loopdeck
