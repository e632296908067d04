/*
 * Turns the argument vector into one CommandLine value and holds the usage text. The arguments are
 * walked once from left to right, and the first one that settles the outcome ends the walk, so
 * nothing after it is looked at. The action starts out as Run, so reaching the end means a normal
 * start, with or without a worksheet.
 */
#include "app/linux/command_line.h"

#include <string_view>

namespace loopdeck {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Order decides: "a.ws --help" gives the help, but "a.ws b.ws --help" is a usage error,
        // because b.ws is met first.
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            result.action = CommandLine::Action::Help;
            return result;
        }
        if (!optionsEnded && arg == "--version") {
            result.action = CommandLine::Action::Version;
            return result;
        }
        // A lone "-" has size 1 and passes as a worksheet name; so does "-x.ws" once "--" has been
        // seen.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            result.action = CommandLine::Action::UsageError;
            result.error = "unknown option " + std::string(arg);
            return result;
        }
        // An empty worksheet field stands for "none given". An empty argument is therefore refused
        // rather than stored, where it would pass for a start without a worksheet.
        if (!result.worksheet.empty() || arg.empty()) {
            result.action = CommandLine::Action::UsageError;
            result.error =
                arg.empty() ? "the worksheet's name is empty" : "only one worksheet can be loaded";
            return result;
        }
        result.worksheet = arg;
    }
    return result;
}

std::string HelpText() {
    return "usage: loopdeck [WORKSHEET]\n"
           "       loopdeck --help | --version\n"
           "\n"
           "Records keyboard and mouse input into macros and plays them back.\n"
           "Press and release the setup key (Num Lock) alone, then a key combination,\n"
           "to record a macro for that combination; the setup key again ends the\n"
           "recording. The combination plays the macro over and over until it is\n"
           "held down again.\n"
           "\n"
           "  WORKSHEET   a worksheet file (.ws) to load at start, as Load does;\n"
           "              when Loopdeck already runs on this display, that copy\n"
           "              comes forward and loads it\n"
           "  --help      this text\n"
           "  --version   the version\n"
           "\n"
           "Loopdeck needs an X11 session (on Wayland, choose the Xorg session at\n"
           "login). SIGINT, SIGTERM and SIGHUP end it without a question: keys held\n"
           "by a playback are released, and unsaved macros (a recording under way\n"
           "included) go to the recovery worksheet, ~/.config/loopdeck/recovery.ws,\n"
           "which the next start offers to restore.\n";
}

} // namespace loopdeck
