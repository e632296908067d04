// The application: one object that runs the main dialog modally; the process
// ends when the dialog closes. `loopdeck.exe [WORKSHEET]` loads the worksheet
// at start, or hands it to the copy that runs already; --help and --version
// answer without starting anything (app/windows/command_line.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace loopdeck {

class CLoopdeckDlg;

class CLoopdeckApp {
public:
    // Runs the main dialog; returns FALSE, as there is no message loop of the
    // application's own to run after it.
    BOOL InitInstance(const std::vector<std::wstring>& args);

    CLoopdeckDlg* m_pMainWnd = nullptr;
    int m_exitCode = 0; // 2 after a usage error, as the Linux edition exits
};

// A worksheet named on the command line as a full path: the running copy
// that may get it has a current folder of its own.
std::wstring FullPathOf(const std::wstring& worksheet);

// Text for the user who gave an option: to the console or the file that
// loopdeck.exe was started from, else in a message box. `error` picks the
// error output and the box's warning icon.
void ShowCommandLineText(const std::wstring& text, bool error);

// %APPDATA%\Loopdeck\last-worksheet, the file that remembers the worksheet
// last saved or loaded; empty without an APPDATA folder.
std::wstring LastWorksheetFile();

} // namespace loopdeck
