/*
 * Shows the modal about box and fills in its credit text. DoModal passes the object's address as
 * the init parameter; DialogProc picks it up in WM_INITDIALOG and runs OnInitDialog, and the id
 * that ends the box becomes DoModal's result.
 */
#include "ui/about_dlg.h"

#include "ui/resource.h"
#include "ui/win32_util.h"

namespace loopdeck {

INT_PTR CAboutDlg::DoModal() {
    return ::DialogBoxParamW(ModuleInstance(), MAKEINTRESOURCEW(IDD_ABOUTBOX), m_parent,
                             &CAboutDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

BOOL CAboutDlg::OnInitDialog() {
    DoDataExchange();
    ::SetDlgItemTextW(m_hWnd, IDC_CREDIT, LoadStringResource(IDS_CREDIT).c_str());
    // TRUE lets the dialog manager give the focus to the default control.
    return TRUE;
}

INT_PTR CALLBACK CAboutDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CAboutDlg*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->m_hWnd = window;
        return self->OnInitDialog();
    }
    if (message == WM_COMMAND) {
        // OK, Esc and the close box end the box.
        const WORD id = LOWORD(wParam);
        if (id == IDOK || id == IDCANCEL) {
            ::EndDialog(window, id);
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace loopdeck
