// The application: one object that runs the main dialog modally; the process
// ends when the dialog closes. `loopdeck.exe [WORKSHEET]` loads the worksheet
// at start, or hands it to the copy that runs already.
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
};

// The worksheet named by the command line's arguments (after the program's
// name) as a full path, empty when none is named; false when the arguments
// are more than one worksheet.
bool WorksheetFromArguments(const std::vector<std::wstring>& args, std::wstring& path);

// %APPDATA%\Loopdeck\last-worksheet, the file that remembers the worksheet
// last saved or loaded; empty without an APPDATA folder.
std::wstring LastWorksheetFile();

} // namespace loopdeck
