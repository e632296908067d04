/*
 * Runs the main dialog, modal or modeless, as a thin shell around m_engine, which holds the
 * hotkeys shown in the two edits. DialogProc finds the object through the window's user data and
 * passes messages to HandleMessage, which sends timer ticks to the engine and button clicks to the
 * On... methods. Picking a key or loading a worksheet changes the engine first and then refreshes
 * the edits; the way back, from edits to engine, is taken on OK. The engine is started in
 * WM_INITDIALOG and shut down in WM_DESTROY.
 */
#include "ui/loopdeck_dlg.h"

#include <commdlg.h>

#include <cwchar>

#include "ui/about_dlg.h"
#include "ui/resource.h"
#include "ui/win32_util.h"
#include "worksheet/worksheet.h"

namespace loopdeck {

namespace {

constexpr const wchar_t* kPrompt = L"Press any key ......";

// Writes a byte as an unsigned decimal, or reads one back; false (with the
// message a user expects and the focus on the edit) when the text is no byte.
bool ExchangeByte(HWND dialog, int id, KeyCode& value, bool save) {
    if (!save) {
        ::SetDlgItemInt(dialog, id, value, FALSE);
        return true;
    }
    wchar_t text[32] = {};
    ::GetDlgItemTextW(dialog, id, text, static_cast<int>(std::size(text)));
    wchar_t* end = nullptr;
    const unsigned long parsed = std::wcstoul(text, &end, 10);
    // wcstoul skips leading blanks but stops at trailing ones, so "144 " needs this loop to be
    // accepted.
    while (end != nullptr && (*end == L' ' || *end == L'\t'))
        ++end;
    // No digits leave end at text, and "12x" leaves it at the x. The minus sign needs its own test
    // because wcstoul accepts it: "-0" would pass as 0. On a refusal value keeps its old content.
    if (end == text || end == nullptr || *end != L'\0' || parsed > 255 || text[0] == L'-') {
        ::MessageBoxW(dialog, L"Please enter an integer between 0 and 255.", L"Loopdeck",
                      MB_OK | MB_ICONEXCLAMATION);
        ::SetFocus(::GetDlgItem(dialog, id));
        return false;
    }
    value = static_cast<KeyCode>(parsed);
    return true;
}

} // namespace

// Empties the queue of key and mouse button messages for all windows of this thread. The button
// ranges are split because WM_MOUSEWHEEL lies between the middle and the X buttons; wheel and move
// messages stay queued.
void DiscardInputMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (::PeekMessageW(&msg, nullptr, WM_LBUTTONDOWN, WM_MBUTTONDBLCLK, PM_REMOVE)) {
    }
    while (::PeekMessageW(&msg, nullptr, WM_XBUTTONDOWN, WM_XBUTTONDBLCLK, PM_REMOVE)) {
    }
    while (::PeekMessageW(&msg, nullptr, WM_NCLBUTTONDOWN, WM_NCMBUTTONDBLCLK, PM_REMOVE)) {
    }
    while (::PeekMessageW(&msg, nullptr, WM_NCXBUTTONDOWN, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
    }
}

CLoopdeckDlg::CLoopdeckDlg(HWND parent)
    : m_parent(parent),
      m_hIcon(::LoadIconW(ModuleInstance(), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_engine(m_services, this) {}

CLoopdeckDlg::~CLoopdeckDlg() {
    // A modal window is gone once DoModal returns, so only one made by Create can be left.
    // Destroying it here, in the body, lets WM_DESTROY reach m_engine while the members still
    // exist.
    if (m_hWnd != nullptr && !m_bModal)
        ::DestroyWindow(m_hWnd);
}

INT_PTR CLoopdeckDlg::DoModal() {
    m_bModal = true;
    return ::DialogBoxParamW(ModuleInstance(), MAKEINTRESOURCEW(IDD_LOOPDECK_DIALOG), m_parent,
                             &CLoopdeckDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

HWND CLoopdeckDlg::Create() {
    m_bModal = false;
    return ::CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(IDD_LOOPDECK_DIALOG), m_parent,
                                &CLoopdeckDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CLoopdeckDlg::DialogProc(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
    // Null until WM_INITDIALOG stores it: a dialog gets messages such as WM_SETFONT earlier, and
    // those take the default path below.
    auto* self = reinterpret_cast<CLoopdeckDlg*>(::GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CLoopdeckDlg*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->m_hWnd = window;
        // Must come before HandleMessage, since OnInitDialog starts the engine and with it the
        // idle timer.
        self->m_services.SetTimerWindow(window);
    }
    if (self == nullptr)
        return FALSE;
    const INT_PTR result = self->HandleMessage(message, wParam, lParam);
    // The last message a window receives. Clearing m_hWnd keeps the destructor from destroying the
    // window again and makes UpdateData return FALSE.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, DWLP_USER, 0);
        self->m_hWnd = nullptr;
    }
    return result;
}

// The message map: what is not handled here (result FALSE) gets the dialog
// manager's default processing.
INT_PTR CLoopdeckDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_SYSCOMMAND:
        return OnSysCommand(static_cast<UINT>(wParam), lParam);
    case WM_PAINT:
        return OnPaint();
    case WM_QUERYDRAGICON:
        // One of the few messages whose answer is the dialog procedure's own return value, so the
        // icon handle is returned directly.
        return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
    case WM_TIMER:
        OnTimer(wParam);
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam));
    default:
        return FALSE;
    }
}

BOOL CLoopdeckDlg::OnCommand(WORD id, WORD code) {
    // BN_CLICKED is 0, which is also the code that comes with IDOK and IDCANCEL from Enter and
    // Esc. Notices from the edits, such as EN_CHANGE, drop out here.
    if (code != BN_CLICKED)
        return FALSE;
    switch (id) {
    case IDC_PICK_CLEAN:
        OnPickCleanKey();
        return TRUE;
    case IDC_PICK_SETUP:
        OnPickSetupKey();
        return TRUE;
    case IDC_SAVE:
        OnSave();
        return TRUE;
    case IDC_LOAD:
        OnLoad();
        return TRUE;
    case IDC_CLEAN:
        OnClean();
        return TRUE;
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CLoopdeckDlg::UpdateData(BOOL bSaveAndValidate) {
    return m_hWnd != nullptr && DoDataExchange(bSaveAndValidate);
}

BOOL CLoopdeckDlg::DoDataExchange(BOOL bSaveAndValidate) {
    const bool save = bSaveAndValidate != FALSE;
    // The first bad edit stops the exchange, so the user sees one message at a time. A valid clean
    // key is already in the engine when the setup key is refused.
    return ExchangeByte(m_hWnd, IDC_CLEAN_KEY, m_engine.m_nCleanKey, save) &&
           ExchangeByte(m_hWnd, IDC_SETUP_KEY, m_engine.m_nSetupKey, save);
}

BOOL CLoopdeckDlg::OnInitDialog() {
    UpdateData(FALSE);
    ChangeSystemMenu();
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    // Waits until no key is down, then starts the idle timer; the window shows
    // only afterwards, so a key held at start-up is not taken for a hotkey.
    m_engine.Start();
    return TRUE;
}

void CLoopdeckDlg::ChangeSystemMenu() {
    HMENU menu = ::GetSystemMenu(m_hWnd, FALSE);
    if (menu == nullptr)
        return;
    const std::wstring about = LoadStringResource(IDS_ABOUTBOX);
    if (about.empty())
        return;
    ::DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about.c_str());
}

BOOL CLoopdeckDlg::OnSysCommand(UINT nID, LPARAM) {
    // The system uses the low four bits of a WM_SYSCOMMAND id for itself, so they are masked off;
    // IDM_ABOUTBOX must have them zero to match.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(m_hWnd);
        about.DoModal();
        return TRUE;
    }
    return FALSE; // restore, move, minimize, close: the system's own handling
}

BOOL CLoopdeckDlg::OnPaint() {
    if (!::IsIconic(m_hWnd))
        return FALSE;
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    ::SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cx = ::GetSystemMetrics(SM_CXICON);
    const int cy = ::GetSystemMetrics(SM_CYICON);
    RECT rect;
    ::GetClientRect(m_hWnd, &rect);
    // Centres the icon, rounding an odd remainder up: a width of 37 and an icon of 32 give (37 -
    // 32 + 1) / 2 = 3.
    const int x = (rect.right - rect.left - cx + 1) / 2;
    const int y = (rect.bottom - rect.top - cy + 1) / 2;
    ::DrawIcon(dc, x, y, m_hIcon);
    ::EndPaint(m_hWnd, &ps);
    return TRUE;
}

HICON CLoopdeckDlg::OnQueryDragIcon() { return m_hIcon; }

void CLoopdeckDlg::OnTimer(UINT_PTR nIDEvent) { m_engine.OnTimer(static_cast<unsigned>(nIDEvent)); }

void CLoopdeckDlg::OnDestroy() { m_engine.Shutdown(); }

void CLoopdeckDlg::EnableSettings(bool enable) {
    for (int id : {IDC_CLEAN_KEY, IDC_SETUP_KEY, IDC_SAVE, IDC_LOAD}) {
        if (HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, enable ? TRUE : FALSE);
    }
}

void CLoopdeckDlg::ShowPrompt(bool prompting) {
    if (prompting) {
        // Kept for the closing call, which puts it back; a call with true must therefore come
        // before one with false.
        m_savedCaption = WindowText(m_hWnd);
        ::SetWindowTextW(m_hWnd, kPrompt);
        return;
    }
    // The key or click that answered went into this thread's queue while the
    // capture polled; handled now, an Esc or Enter would end the dialog and a
    // click would press whatever button lies under the cursor.
    DiscardInputMessages();
    ::SetWindowTextW(m_hWnd, m_savedCaption.c_str());
}

KeyCode CLoopdeckDlg::PickKey() {
    m_engine.BeginKeyPick();
    // Calls ShowPrompt through the lambda. The caller stores and shows the key before it calls
    // EndKeyPick, so every PickKey needs that call after it.
    return m_engine.CaptureKey([this](bool prompting) { ShowPrompt(prompting); });
}

void CLoopdeckDlg::OnPickSetupKey() {
    m_engine.m_nSetupKey = PickKey();
    UpdateData(FALSE);
    m_engine.EndKeyPick();
}

void CLoopdeckDlg::OnPickCleanKey() {
    m_engine.m_nCleanKey = PickKey();
    UpdateData(FALSE);
    m_engine.EndKeyPick();
}

void CLoopdeckDlg::OnClean() {
    m_engine.ResetAll();
    // A Clean in Defining or Recording comes back to Idle without the return
    // that would enable the settings again.
    EnableSettings(true);
}

namespace {

// Runs the open or save dialog for worksheets; the full path, or empty when
// the user cancelled.
std::wstring AskWorksheetPath(HWND owner, bool save) {
    // Must start out empty, because the dialog takes the buffer's content as the file name to
    // propose.
    wchar_t file[MAX_PATH] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    // The list of filters ends with two nulls; the second is the literal's own terminator.
    ofn.lpstrFilter = L"WorkSheet Files(*.ws)\0*.ws\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = L"WS";
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY |
                (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    const BOOL chosen = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
    // A dialog that fails also returns FALSE, so it is treated like a cancel.
    return chosen ? std::wstring(file) : std::wstring();
}

void ShowFileError(HWND owner, const wchar_t* what, const std::wstring& path,
                   const std::string& reason) {
    std::wstring text = what;
    text += L"\n";
    text += path;
    text += L"\n\n";
    text += Widen(reason.empty() ? std::string("unknown error") : reason);
    ::MessageBoxW(owner, text.c_str(), L"Loopdeck", MB_OK | MB_ICONERROR);
}

} // namespace

void CLoopdeckDlg::OnSave() {
    // The full path: the bare file name would depend on the current folder.
    const std::wstring path = AskWorksheetPath(m_hWnd, true);
    if (path.empty())
        return;
    const worksheet::Result result = worksheet::Save(path, m_engine);
    if (!result.ok)
        ShowFileError(m_hWnd, L"The worksheet could not be saved:", path, result.error);
}

void CLoopdeckDlg::OnLoad() {
    const std::wstring path = AskWorksheetPath(m_hWnd, false);
    if (path.empty())
        return;
    const worksheet::Result result = worksheet::Load(path, m_engine);
    // Even a load that failed half-way has changed the hotkeys it read.
    UpdateData(FALSE);
    if (!result.ok)
        ShowFileError(m_hWnd, L"The worksheet could not be loaded:", path, result.error);
}

void CLoopdeckDlg::EndDialog(INT_PTR result) {
    // ::EndDialog is for modal boxes and would only hide a modeless one, which has to be
    // destroyed.
    if (m_bModal)
        ::EndDialog(m_hWnd, result);
    else
        ::DestroyWindow(m_hWnd);
}

void CLoopdeckDlg::OnOK() {
    // With a number out of range the dialog stays open, the focus on the edit at fault.
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

// Leaves the edits unread, but hotkeys already picked or loaded stay in the engine.
void CLoopdeckDlg::OnCancel() { EndDialog(IDCANCEL); }

} // namespace loopdeck
