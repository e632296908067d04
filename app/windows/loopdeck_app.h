// The application: one object that runs the main dialog modally; the process
// ends when the dialog closes.
#pragma once

#include <windows.h>

namespace loopdeck {

class CLoopdeckDlg;

class CLoopdeckApp {
public:
    // Runs the main dialog; returns FALSE, as there is no message loop of the
    // application's own to run after it.
    BOOL InitInstance();

    CLoopdeckDlg* m_pMainWnd = nullptr;
};

} // namespace loopdeck
