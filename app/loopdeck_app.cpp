#include "app/loopdeck_app.h"

#include <commctrl.h>

#include "ui/loopdeck_dlg.h"

namespace loopdeck {

BOOL CLoopdeckApp::InitInstance() {
    // The common controls of version 6 (named in the manifest) draw the
    // buttons in the user's visual style.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    CLoopdeckDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

} // namespace loopdeck

namespace {
loopdeck::CLoopdeckApp theApp;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    theApp.InitInstance();
    return 0;
}
