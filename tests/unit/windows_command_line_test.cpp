// loopdeck.exe's command line, which is plain text work and runs here too:
// an option is answered and never taken for a worksheet.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/windows/command_line.h"

namespace loopdeck::testing {
namespace {

// One command line with what the parser must make of it. The args start after the program name, so
// the empty list is a plain start; error stays empty for all but UsageError.
struct WindowsLineCase {
    std::vector<std::wstring> args;
    WindowsCommandLine::Action action;
    std::wstring worksheet;
    std::wstring error;
};

TEST(WindowsCommandLineTest, AnswersTheOptionsAndTakesOneWorksheet) {
    using A = WindowsCommandLine::Action;
    // Position matters: day.ws --version still reports the worksheet beside the Version action,
    // while after -- the same word --version is itself the worksheet. Of a.ws b.ws the first stays
    // in worksheet next to the error.
    const WindowsLineCase cases[] = {
        {{}, A::Run, L"", L""},
        {{L"C:\\macros\\day.ws"}, A::Run, L"C:\\macros\\day.ws", L""},
        {{L""}, A::Run, L"", L""},
        {{L"--help"}, A::Help, L"", L""},
        {{L"-h"}, A::Help, L"", L""},
        {{L"/?"}, A::Help, L"", L""},
        {{L"--version"}, A::Version, L"", L""},
        {{L"day.ws", L"--version"}, A::Version, L"day.ws", L""},
        {{L"--", L"--version"}, A::Run, L"--version", L""},
        {{L"-"}, A::Run, L"-", L""},
        {{L"--verbose"}, A::UsageError, L"", L"unknown option --verbose"},
        {{L"-v", L"day.ws"}, A::UsageError, L"", L"unknown option -v"},
        {{L"a.ws", L"b.ws"}, A::UsageError, L"a.ws", L"only one worksheet can be loaded"},
    };
    for (const WindowsLineCase& c : cases) {
        std::string joined;
        for (const std::wstring& a : c.args)
            joined += ::testing::PrintToString(a) + " ";
        // Names the failing row; PrintToString makes the wide text fit a narrow string.
        SCOPED_TRACE(joined);
        const WindowsCommandLine parsed = ParseWindowsCommandLine(c.args);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.worksheet, c.worksheet);
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(WindowsCommandLineTest, HelpBeginsWithTheUsageAndNamesTheOptions) {
    const std::wstring help = WindowsHelpText();
    // rfind from position 0 looks at the start alone, so it gives 0 for a prefix and npos
    // otherwise.
    EXPECT_EQ(help.rfind(WindowsUsageText(), 0), 0u);
    for (const wchar_t* option : {L"--help", L"--version", L"WORKSHEET"})
        EXPECT_NE(help.find(option), std::wstring::npos) << "names " << ::testing::PrintToString(std::wstring(option));
}

} // namespace
} // namespace loopdeck::testing
