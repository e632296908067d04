#include "ui/win32/about_dlg.h"

#include "loopdeck_version.h"
#include "ui/win32/resource.h"
#include "ui/win32/win32_util.h"

namespace loopdeck {

INT_PTR CAboutDlg::DoModal() {
    m_failure = nullptr;
    const INT_PTR result =
        ::DialogBoxParamW(ModuleInstance(), MAKEINTRESOURCEW(IDD_ABOUTBOX), m_parent,
                          &CAboutDlg::DialogProc, reinterpret_cast<LPARAM>(this));
    if (m_failure)
        std::rethrow_exception(m_failure);
    return result;
}

BOOL CAboutDlg::OnInitDialog() {
    DoDataExchange();
    ::SetDlgItemTextW(m_hWnd, IDC_VERSION, L"Loopdeck Version " LOOPDECK_VERSION_W);
    ::SetDlgItemTextW(m_hWnd, IDC_CREDIT, LoadStringResource(IDS_CREDIT).c_str());
    return TRUE;
}

INT_PTR CALLBACK CAboutDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CAboutDlg*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->m_hWnd = window;
        // An exception cannot pass through the system's frames around this
        // procedure: it is kept and thrown again once the box has ended.
        try {
            return self->OnInitDialog();
        } catch (...) {
            self->m_failure = std::current_exception();
            ::EndDialog(window, IDCANCEL);
            return TRUE;
        }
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
