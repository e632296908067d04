// The Linux program's command line: `loopdeck [WORKSHEET]`, --help, --version.
// Read before the toolkit starts, so that --help and --version work without
// a display.
#pragma once

#include <string>

namespace loopdeck {

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::string worksheet; // empty: start without one
    std::string error;     // for UsageError
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text of --help.
std::string HelpText();

} // namespace loopdeck
