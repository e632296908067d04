// loopdeck.exe's command line: `loopdeck.exe [WORKSHEET]`, --help, --version,
// the options of the Linux edition. Read before anything else happens, so
// that an option is never taken for a worksheet nor handed to a running copy.
#pragma once

#include <string>
#include <vector>

namespace loopdeck {

struct WindowsCommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::wstring worksheet; // as given; empty: start without one
    std::wstring error;     // for UsageError
};

// `args` are the arguments after the program's name, as the runtime split
// them. "--" ends the options; "-h" and "/?" ask for help too.
WindowsCommandLine ParseWindowsCommandLine(const std::vector<std::wstring>& args);

// The text of --help, with the usage lines at its end; and the usage lines
// alone, for a usage error.
std::wstring WindowsHelpText();
std::wstring WindowsUsageText();

} // namespace loopdeck
