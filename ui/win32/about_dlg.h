// The About box: the program icon, name and version, a notice line and the
// credit line, which is filled from the string table when the box opens.
#pragma once

#include <windows.h>

#include <exception>

namespace loopdeck {

class CAboutDlg {
public:
    explicit CAboutDlg(HWND parent = nullptr) : m_parent(parent) {}

    // Runs the box modally; the owner is disabled meanwhile but its timers
    // keep being dispatched by the box's own message loop. A failure in the
    // box ends it and is thrown again from here, on the caller's side of the
    // system's frames.
    INT_PTR DoModal();

protected:
    virtual void DoDataExchange() {} // the box exchanges nothing
    virtual BOOL OnInitDialog();

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_parent;
    HWND m_hWnd = nullptr;
    std::exception_ptr m_failure;
};

} // namespace loopdeck
