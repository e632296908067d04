#include "app/windows/loopdeck_app.h"

#include <commctrl.h>

#include <cstdlib>

#include "ui/win32/last_resort.h"
#include "ui/win32/loopdeck_dlg.h"
#include "ui/win32/single_copy.h"

namespace loopdeck {

namespace {

// How long a second copy looks for the first one's dialog, which may still be
// on its way up (it shows once every key is up).
constexpr DWORD kFindRunningCopyMs = 5000;

} // namespace

BOOL CLoopdeckApp::InitInstance() {
    CSingleCopy copy;
    if (!copy.IsFirst()) {
        ShowRunningCopy(kFindRunningCopyMs);
        return FALSE;
    }

    // The common controls of version 6 (named in the manifest) draw the
    // buttons in the user's visual style.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    CLoopdeckDlg dlg;
    CLastResortRelease lastResort(dlg.Engine());
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

} // namespace loopdeck

namespace {
loopdeck::CLoopdeckApp theApp;
}

// The runtime's default terminate handler prints the demangled type of the
// exception that escaped, and the demangler alone is a sixth of the program.
// A GUI program has no console to print to: ending at once is all it can do.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    theApp.InitInstance();
    return 0;
}
