#include "ui/win32/loopdeck_dlg.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cwchar>
#include <exception>
#include <optional>
#include <tuple>

#include "app/windows/single_copy.h"
#include "document/key_names.h"
#include "document/status_line.h"
#include "ui/win32/about_dlg.h"
#include "ui/win32/resource.h"
#include "ui/win32/win32_util.h"

namespace loopdeck {

namespace {

constexpr const wchar_t* kPrompt = L"Press any key ......";

// Posted to the dialog itself: a handed-over worksheet waits to be loaded,
// and the end of the user's session waits for the question.
constexpr UINT kLoadHandedOverMessage = WM_APP + 1;
constexpr UINT kAskBeforeSessionEndsMessage = WM_APP + 2;
constexpr UINT kLoadAtStartMessage = WM_APP + 3;
// Tasks that the flows posted wait to run.
constexpr UINT kRunPostedMessage = WM_APP + 4;

// Window properties of a watched control: its dialog object and the
// control class's own window procedure.
constexpr const wchar_t* kDialogProp = L"Loopdeck.Dialog";
constexpr std::size_t kNameColumn = 1; // of kMacroListTitles
constexpr const wchar_t* kControlProcProp = L"Loopdeck.ControlProc";

bool IsKeyMessage(UINT message) {
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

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
    while (end != nullptr && (*end == L' ' || *end == L'\t'))
        ++end;
    if (end == text || end == nullptr || *end != L'\0' || parsed > 255 || text[0] == L'-') {
        ::MessageBoxW(dialog, L"Please enter an integer between 0 and 255.", L"Loopdeck",
                      MB_OK | MB_ICONEXCLAMATION);
        ::SetFocus(::GetDlgItem(dialog, id));
        return false;
    }
    value = static_cast<KeyCode>(parsed);
    return true;
}

// The key's name beside its code, as the Linux window shows it.
void ShowKeyName(HWND dialog, int id, KeyCode code) {
    const std::string_view name = VirtualKeyName(code);
    ::SetDlgItemTextW(dialog, id, Widen(name).c_str());
}

// The list view and the up-down controls of the properties dialog.
void LoadListControls() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS};
    ::InitCommonControlsEx(&controls);
}

void SetUpListColumns(HWND view) {
    const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP;
    ::SendMessageW(view, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    for (std::size_t i = 0; i < kMacroListColumns; ++i) {
        std::wstring title = Widen(kMacroListTitles[i]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
        column.fmt = IsNumberColumn(i) ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.cx = 60;
        column.pszText = title.data();
        ::SendMessageW(view, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
}

// A column's title and the margins around it.
int TitleWidth(HWND view, std::size_t column) {
    const std::wstring title = Widen(kMacroListTitles[column]);
    return static_cast<int>(::SendMessageW(view, LVM_GETSTRINGWIDTHW, 0,
                                           reinterpret_cast<LPARAM>(title.c_str()))) +
           4 * ::GetSystemMetrics(SM_CXEDGE) + 8;
}

// Each column as wide as its widest text, its title included (the list
// view's own fit of the title cuts it short under some common controls).
// A long name then gives way to the other columns, down to its title's
// width; the row's tip shows it whole (LVN_GETINFOTIP).
void FitColumns(HWND view) {
    int total = 0;
    for (std::size_t i = 0; i < kMacroListColumns; ++i) {
        const int titleWidth = TitleWidth(view, i);
        ::SendMessageW(view, LVM_SETCOLUMNWIDTH, i, LVSCW_AUTOSIZE);
        int fitted = static_cast<int>(::SendMessageW(view, LVM_GETCOLUMNWIDTH, i, 0));
        if (fitted < titleWidth) {
            ::SendMessageW(view, LVM_SETCOLUMNWIDTH, i, titleWidth);
            fitted = titleWidth;
        }
        total += fitted;
    }
    RECT client{};
    ::GetClientRect(view, &client);
    if (total <= client.right)
        return;
    const int name = static_cast<int>(::SendMessageW(view, LVM_GETCOLUMNWIDTH, kNameColumn, 0));
    const int fits = name - (total - client.right);
    const int least = TitleWidth(view, kNameColumn);
    ::SendMessageW(view, LVM_SETCOLUMNWIDTH, kNameColumn, fits > least ? fits : least);
}

void SetCellText(HWND view, int row, int column, std::string_view text) {
    std::wstring wide = Widen(text);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = wide.data();
    ::SendMessageW(view, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

// The whole number an edit box holds; nullopt when it holds none.
std::optional<std::uint64_t> TypedNumber(HWND dialog, int id) {
    return ReadDecimal(Narrow(WindowText(::GetDlgItem(dialog, id))));
}

// Refuses the text of one field of the properties dialog: a box, and the
// field ready to be typed over.
void RefuseField(HWND dialog, int id, const std::string& text) {
    ::MessageBoxW(dialog, Widen(text).c_str(), L"Loopdeck", MB_OK | MB_ICONEXCLAMATION);
    HWND field = ::GetDlgItem(dialog, id);
    ::SetFocus(field);
    ::SendMessageW(field, EM_SETSEL, 0, -1);
}

// Wine's notification area where the display has no X11 tray: a window of
// its own, where no user works. (Windows' taskbar is a tool window.)
bool IsTaskbar(HWND window) {
    wchar_t name[32] = {};
    ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return ::lstrcmpiW(name, L"__winex11_standalone_tray") == 0;
}

// Windows activates the window below one that minimizes; where that is left
// undone (Wine without a window manager keeps the minimized window in front),
// the first window below that a user could have worked in gets the keyboard.
void HandOnForeground(HWND self) {
    if (::GetForegroundWindow() != self)
        return;
    for (HWND window = ::GetTopWindow(nullptr); window != nullptr;
         window = ::GetWindow(window, GW_HWNDNEXT)) {
        if (window == self || ::GetWindow(window, GW_OWNER) == self ||
            window == ::GetShellWindow() || IsTaskbar(window) || !::IsWindowVisible(window) ||
            ::IsIconic(window) ||
            !::IsWindowEnabled(window) ||
            (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0)
            continue;
        ::SetForegroundWindow(window);
        return;
    }
}

struct PropertiesContext {
    CLoopdeckDlg* owner;
    const MacroRow* row;
    bool rename;
    MacroEdit* props;
};

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// The task dialog is comctl32 6's (the manifest asks for it); looked up at
// run time so that the program still starts where only the older common
// controls answer, and asks with a message box there.
TaskDialogIndirectFn FindTaskDialog() {
    HMODULE comctl = ::GetModuleHandleW(L"comctl32.dll");
    if (comctl == nullptr)
        return nullptr;
    return reinterpret_cast<TaskDialogIndirectFn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(comctl, "TaskDialogIndirect")));
}

} // namespace

bool MayEndSessionAtOnce(bool changed, LPARAM lParam) {
    // A critical end does not wait for any answer: there is nothing to ask.
    return !changed || (lParam & ENDSESSION_CRITICAL) != 0;
}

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

KeyCode PhysicalClickButton(bool fromMouse, bool buttonsSwapped) {
    if (!fromMouse)
        return 0;
    // A push button reacts to the logical left button only. The recorder
    // polls GetAsyncKeyState, which reads the physical buttons, so with the
    // buttons swapped the click it saw was the right button's.
    return buttonsSwapped ? kRightButton : kLeftButton;
}

CLoopdeckDlg::CLoopdeckDlg(HWND parent, Win32Services* services)
    : m_parent(parent), m_hIcon(::LoadIconW(ModuleInstance(), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_services(services != nullptr ? *services : m_ownServices), m_flows(m_services, *this) {}

CLoopdeckDlg::~CLoopdeckDlg() {
    if (m_hWnd != nullptr && !m_bModal)
        ::DestroyWindow(m_hWnd);
}

INT_PTR CLoopdeckDlg::DoModal() {
    m_bModal = true;
    LoadListControls();
    return ::DialogBoxParamW(ModuleInstance(), MAKEINTRESOURCEW(IDD_LOOPDECK_DIALOG), m_parent,
                             &CLoopdeckDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

HWND CLoopdeckDlg::Create() {
    m_bModal = false;
    LoadListControls();
    return ::CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(IDD_LOOPDECK_DIALOG), m_parent,
                                &CLoopdeckDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CLoopdeckDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CLoopdeckDlg*>(::GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CLoopdeckDlg*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->m_hWnd = window;
        self->m_services.SetTimerWindow(window);
    }
    if (self == nullptr)
        return FALSE;
    INT_PTR result = TRUE;
    LRESULT keyResult = 0;
    if (self->KeyIgnored(window, message, wParam, lParam, &keyResult)) {
        // A dialog procedure answers through DWLP_MSGRESULT.
        ::SetWindowLongPtrW(window, DWLP_MSGRESULT, keyResult);
    } else if (!self->m_services.IsPausing() || !self->HoldDuringWait(message, wParam, lParam)) {
        result = self->GuardedHandleMessage(message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, DWLP_USER, 0);
        self->m_hWnd = nullptr;
        self->m_held.clear();
    } else if (!self->m_services.IsPausing()) {
        self->ReleaseHeldMessages();
    }
    return result;
}

// While the engine waits for all keys up, the wait answers the messages that
// are sent to the thread. Those that would run the engine again (a command
// from another program, a close request, a system command with its modal
// loop) are held until the engine call that waits has returned; timer and
// input messages only come sent from another program, and are dropped, as
// the timers fire again and the input was never the user's.
bool CLoopdeckDlg::HoldDuringWait(UINT message, WPARAM wParam, LPARAM lParam) {
    if (CTrayIcon::Read(message, lParam) != CTrayIcon::Event::None) {
        m_held.push_back({message, wParam, lParam});
        return true;
    }
    switch (message) {
    case WM_COMMAND:
    case WM_SYSCOMMAND:
    case WM_CLOSE:
    case kLoadHandedOverMessage:
    case kAskBeforeSessionEndsMessage:
    case kLoadAtStartMessage:
    case kRunPostedMessage:
        m_held.push_back({message, wParam, lParam});
        return true;
    case WM_TIMER:
        return true;
    default:
        return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
               (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
    }
}

void CLoopdeckDlg::ReleaseHeldMessages() {
    if (m_bFailureInWait) {
        m_bFailureInWait = false;
        std::string what;
        what.swap(m_failureInWait);
        RecoverFromFailure(what.c_str());
    }
    // Posted, they come back through the message loop in the order in which
    // they arrived, ahead of input and timers: a close ends the program right
    // after the wait.
    std::vector<HeldMessage> held;
    held.swap(m_held);
    for (const HeldMessage& m : held)
        ::PostMessageW(m_hWnd, m.message, m.wParam, m.lParam);
}

// A C++ exception cannot pass through the system's frames between the message
// loop and the dialog procedure (the i686 build's unwinder cannot even cross
// them, and would end the process with playback's keys held down), so every
// failure stops here.
INT_PTR CLoopdeckDlg::GuardedHandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleMessage(message, wParam, lParam);
    } catch (const std::exception& e) {
        RecoverFromFailure(e.what());
    } catch (...) {
        RecoverFromFailure("an unknown failure");
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Runs inside a catch, when memory may be what failed: whatever fails in here
// is passed over, so that the keys are released even if no report goes out.
void CLoopdeckDlg::RecoverFromFailure(const char* what) noexcept {
    if (m_services.IsPausing()) {
        // The engine is in the middle of a call that waits; it is put right
        // once that call has returned.
        if (!m_bFailureInWait) {
            m_bFailureInWait = true;
            try {
                m_failureInWait = what;
            } catch (...) {
            }
        }
        return;
    }
    try {
        Engine().RecoverFromFailure();
    } catch (...) {
    }
    // The idle ticks go on under the box; a failure that repeats at every
    // tick must not stack one box on another.
    if (m_bReportingFailure)
        return;
    m_bReportingFailure = true;
    try {
        ReportFailure(Widen(what));
    } catch (...) {
    }
    m_bReportingFailure = false;
}

void CLoopdeckDlg::ReportFailure(const std::wstring& what) {
    std::wstring text = L"Loopdeck stopped what it was doing because of an unexpected failure:\n\n";
    text += what;
    text += L"\n\nThe keys that playback held down were released. Your macros are kept, and the "
            L"hotkeys work as before.";
    ::MessageBoxW(m_hWnd, text.c_str(), L"Loopdeck", MB_OK | MB_ICONERROR);
}

// The message map: what is not handled here (result FALSE) gets the dialog
// manager's default processing.
INT_PTR CLoopdeckDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == ShowRunningCopyMessage() && message != 0) {
        OnShowRunningCopy();
        return TRUE;
    }
    if (message == kTrayMessage || message == TaskbarCreatedMessage()) {
        OnTrayMessage(message, wParam, lParam);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_SYSCOMMAND:
        return OnSysCommand(static_cast<UINT>(wParam), lParam);
    case WM_PAINT:
        return OnPaint();
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
    case WM_TIMER:
        OnTimer(wParam);
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<const NMHDR*>(lParam));
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam));
        return FALSE;
    case WM_COPYDATA:
        ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT,
                            OnCopyData(reinterpret_cast<HWND>(wParam),
                                       reinterpret_cast<const COPYDATASTRUCT*>(lParam)));
        return TRUE;
    case kLoadHandedOverMessage:
        OnLoadHandedOver();
        return TRUE;
    case kLoadAtStartMessage:
        OnLoadAtStart();
        return TRUE;
    case kRunPostedMessage:
        RunPosted();
        return TRUE;
    case WM_QUERYENDSESSION:
        // A dialog procedure answers through DWLP_MSGRESULT.
        ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, OnQueryEndSession(lParam));
        return TRUE;
    case kAskBeforeSessionEndsMessage:
        OnAskBeforeSessionEnds();
        return TRUE;
    case WM_ENDSESSION:
        OnEndSession(wParam != FALSE);
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CLoopdeckDlg::OnCommand(WORD id, WORD code) {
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
    case IDC_SAVE_AS:
        m_flows.SaveAs();
        return TRUE;
    case IDC_LOAD:
        OnLoad();
        return TRUE;
    case IDC_CLEAN:
        OnClean();
        return TRUE;
    case IDC_PLAY_ONCE:
        OnPlayOnce();
        return TRUE;
    case IDC_RENAME:
        OnRename();
        return TRUE;
    case IDC_DELETE:
        OnDeleteMacro();
        return TRUE;
    case IDC_PROPERTIES:
        OnProperties();
        return TRUE;
    case IDC_HOTKEYS_ON:
        OnHotkeysSwitch();
        return TRUE;
    case IDC_RECORD_MOVES:
        OnRecordMovesSwitch();
        return TRUE;
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    case IDC_MINIMIZE_TO_TRAY:
        Document().SetMinimizeToTray(
            ::SendDlgItemMessageW(m_hWnd, IDC_MINIMIZE_TO_TRAY, BM_GETCHECK, 0, 0) == BST_CHECKED);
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
    // The clean key first: a setup key that fails its check leaves the clean
    // key taken.
    CMacroEngine& engine = Engine();
    KeyCode clean = engine.CleanKey();
    if (!ExchangeByte(m_hWnd, IDC_CLEAN_KEY, clean, save))
        return FALSE;
    engine.SetCleanKey(clean);
    KeyCode setup = engine.SetupKey();
    if (!ExchangeByte(m_hWnd, IDC_SETUP_KEY, setup, save))
        return FALSE;
    engine.SetSetupKey(setup);
    if (!save) {
        ShowKeyName(m_hWnd, IDC_CLEAN_NAME, clean);
        ShowKeyName(m_hWnd, IDC_SETUP_NAME, setup);
    }
    return TRUE;
}

BOOL CLoopdeckDlg::OnInitDialog() {
    // First of all, so that a second copy started now finds this one.
    MarkRunningCopy(m_hWnd);
    m_services.SetMessageForPauses(ShowRunningCopyMessage());
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        WatchControl(child);
    SetUpListColumns(::GetDlgItem(m_hWnd, IDC_MACRO_LIST));
    LayOutNote();
    ShowState();
    ChangeSystemMenu();
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    AddTrayIcon();
    // Waits until no key is down, then starts the idle timer; the window shows
    // only afterwards, so a key held at start-up is not taken for a hotkey.
    Engine().Start();
    // The worksheet of the start is loaded once the window shows, so that an
    // error box has it to stand in front of.
    if (m_bLoadAtStart)
        ::PostMessageW(m_hWnd, kLoadAtStartMessage, 0, 0);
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
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        m_flows.ShowOwnWindow([this] {
            CAboutDlg about(m_hWnd);
            about.DoModal();
        });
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
    const int x = (rect.right - rect.left - cx + 1) / 2;
    const int y = (rect.bottom - rect.top - cy + 1) / 2;
    ::DrawIcon(dc, x, y, m_hIcon);
    ::EndPaint(m_hWnd, &ps);
    return TRUE;
}

HICON CLoopdeckDlg::OnQueryDragIcon() {
    return m_hIcon;
}

void CLoopdeckDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kListRefreshTimer) {
        RefreshList();
        return;
    }
    if (nIDEvent == kPlayOncePauseTimer) {
        ::KillTimer(m_hWnd, kPlayOncePauseTimer);
        m_flows.PlayOnceDue();
        RefreshList();
        return;
    }
    // A tick that the flows hold back comes again with the timer's next one.
    if (!m_flows.TickMayRun())
        return;
    Engine().OnTimer(static_cast<unsigned>(nIDEvent));
    Document().AfterEngineTick();
    // A recording stored, or thrown away by the clean key, is a change.
    ShowWorksheetLine();
    RefreshListAfterTick();
}

// The list and the status line follow the engine's ticks rather than a timer
// of their own, whose wake-ups would double what the idle program costs.
void CLoopdeckDlg::RefreshListAfterTick() {
    if (m_refreshPolicy.AfterTick(Engine(), ::GetTickCount()))
        RefreshList();
}

void CLoopdeckDlg::OnDestroy() {
    m_tray.Remove();
    ::KillTimer(m_hWnd, kPlayOncePauseTimer);
    UnmarkRunningCopy(m_hWnd);
    if (m_bBlockingSessionEnd)
        ::ShutdownBlockReasonDestroy(m_hWnd);
    Engine().Shutdown();
}

void CLoopdeckDlg::EnableSettings(bool enable) {
    for (int id :
         {IDC_CLEAN_KEY, IDC_SETUP_KEY, IDC_SAVE, IDC_SAVE_AS, IDC_LOAD, IDC_RECORD_MOVES}) {
        if (HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, enable ? TRUE : FALSE);
    }
}

void CLoopdeckDlg::ShowPickPrompt(bool prompting) {
    HWND note = ::GetDlgItem(m_hWnd, IDC_NOTE);
    if (prompting) {
        m_savedCaption = WindowText(m_hWnd);
        m_savedNote = WindowText(note);
        ::SetWindowTextW(m_hWnd, kPrompt);
        ::SetWindowTextW(note, Widen(kPickHint).c_str());
        return;
    }
    // The key or click that answered went into this thread's queue while the
    // capture polled; handled now, an Esc or Enter would end the dialog and a
    // click would press whatever button lies under the cursor.
    DiscardInputMessages();
    ::SetWindowTextW(m_hWnd, m_savedCaption.c_str());
    ::SetWindowTextW(note, m_savedNote.c_str());
}

bool CLoopdeckDlg::KeyIgnored(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              LRESULT* result) {
    if (!Engine().IsDefining() && !Engine().IsRecording())
        return false;
    if (message == WM_GETDLGCODE) {
        // Asked with a key message, the dialog manager would act on Enter,
        // Esc, Tab and the arrows itself; a control that wants every key
        // gets them instead, and drops them below. Asked without one (to
        // find the default button, say) the answer stays the control's own.
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg == nullptr || !IsKeyMessage(msg->message))
            return false;
        const WNDPROC original =
            window == m_hWnd ? nullptr
                             : reinterpret_cast<WNDPROC>(::GetPropW(window, kControlProcProp));
        const LRESULT own =
            original != nullptr ? ::CallWindowProcW(original, window, message, wParam, lParam) : 0;
        *result = own | DLGC_WANTMESSAGE;
        return true;
    }
    if (!IsKeyMessage(message))
        return false;
    *result = 0;
    return true;
}

// Every control is watched: for the keys while a macro is defined or
// recorded, and on the buttons for the click that gives a command, which is
// handled on the button's release, after the recorder may have logged its
// press: a pick, or a question during a recording, takes that click out of
// the macro, and the engine must know which button that was.
void CLoopdeckDlg::WatchControl(HWND control) {
    if (control == nullptr || ::GetPropW(control, kControlProcProp) != nullptr)
        return;
    const LONG_PTR original = ::GetWindowLongPtrW(control, GWLP_WNDPROC);
    ::SetPropW(control, kDialogProp, reinterpret_cast<HANDLE>(this));
    ::SetPropW(control, kControlProcProp, reinterpret_cast<HANDLE>(original));
    ::SetWindowLongPtrW(control, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(&CLoopdeckDlg::ControlProc));
}

LRESULT CALLBACK CLoopdeckDlg::ControlProc(HWND control, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    auto* self = static_cast<CLoopdeckDlg*>(::GetPropW(control, kDialogProp));
    const auto original = reinterpret_cast<WNDPROC>(::GetPropW(control, kControlProcProp));
    if (original == nullptr)
        return ::DefWindowProcW(control, message, wParam, lParam);
    LRESULT keyResult = 0;
    if (self != nullptr && self->KeyIgnored(control, message, wParam, lParam, &keyResult))
        return keyResult;
    wchar_t className[16] = {};
    ::GetClassNameW(control, className, static_cast<int>(std::size(className)));
    const bool button = ::lstrcmpiW(className, L"Button") == 0;
    switch (message) {
    case BM_CLICK: {
        if (!button)
            break;
        // The button clicks itself with a left press and release of its own;
        // no mouse button went down.
        ++self->m_nSyntheticClicks;
        const LRESULT result = ::CallWindowProcW(original, control, message, wParam, lParam);
        --self->m_nSyntheticClicks;
        return result;
    }
    case WM_LBUTTONUP: {
        if (!button)
            break;
        // The button reports the click (BN_CLICKED) from inside this message.
        // A release sent by another program is no click of the user's.
        const bool fromMouse = self->m_nSyntheticClicks == 0 && !::InSendMessage();
        const KeyCode outer = self->m_commandClick;
        self->m_commandClick =
            PhysicalClickButton(fromMouse, ::GetSystemMetrics(SM_SWAPBUTTON) != 0);
        const LRESULT result = ::CallWindowProcW(original, control, message, wParam, lParam);
        self->m_commandClick = outer;
        return result;
    }
    case WM_SETTEXT:
        if (self != nullptr && ::GetDlgCtrlID(control) == IDC_NOTE) {
            const LRESULT result = ::CallWindowProcW(original, control, message, wParam, lParam);
            self->LayOutNote();
            return result;
        }
        break;
    case WM_KEYDOWN:
        // Ctrl+S is Save and Ctrl+Shift+S Save As..., as in the programs that
        // save files; posted, so that they run as the buttons' clicks would.
        if (self != nullptr && wParam == 'S' && ::GetKeyState(VK_CONTROL) < 0) {
            const int id = ::GetKeyState(VK_SHIFT) < 0 ? IDC_SAVE_AS : IDC_SAVE;
            HWND save = ::GetDlgItem(self->m_hWnd, id);
            if (::IsWindowEnabled(save))
                ::PostMessageW(self->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                               reinterpret_cast<LPARAM>(save));
            return 0;
        }
        break;
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        ::RemovePropW(control, kDialogProp);
        ::RemovePropW(control, kControlProcProp);
        return ::CallWindowProcW(original, control, message, wParam, lParam);
    default:
        break;
    }
    return ::CallWindowProcW(original, control, message, wParam, lParam);
}

KeyCode CLoopdeckDlg::PickKey(KeyCode pickClick) {
    return loopdeck::CaptureHotkey(Engine(), *this, pickClick);
}

void CLoopdeckDlg::Post(std::function<void()> task) {
    m_posted.push_back(std::move(task));
    if (m_hWnd != nullptr)
        ::PostMessageW(m_hWnd, kRunPostedMessage, 0, 0);
}

void CLoopdeckDlg::RunPosted() {
    std::vector<std::function<void()>> posted;
    posted.swap(m_posted);
    for (auto& task : posted)
        task();
    RefreshList();
}

bool CLoopdeckDlg::HasFocus() {
    // The dialog itself, or a window it owns (a box, the About box).
    HWND front = ::GetForegroundWindow();
    return front != nullptr && m_hWnd != nullptr &&
           (front == m_hWnd || ::GetAncestor(front, GA_ROOTOWNER) == m_hWnd);
}

KeyCode CLoopdeckDlg::CommandClick() {
    if (m_commandClick != 0)
        return m_commandClick;
    // While a macro is recorded the dialog acts on no key: a close comes
    // from the mouse, on the close box.
    return Engine().IsRecording()
               ? PhysicalClickButton(true, ::GetSystemMetrics(SM_SWAPBUTTON) != 0)
               : 0;
}

void CLoopdeckDlg::OnPick(Hotkey which) {
    m_flows.Pick(which, m_commandClick);
}

void CLoopdeckDlg::OnPickSetupKey() {
    OnPick(Hotkey::Setup);
}

void CLoopdeckDlg::OnPickCleanKey() {
    OnPick(Hotkey::Clean);
}

void CLoopdeckDlg::OnClean() {
    m_flows.Clean(CommandClick());
}

void CLoopdeckDlg::OnSave() {
    m_flows.Save();
}

void CLoopdeckDlg::OnLoad() {
    m_flows.Load();
}

std::wstring CLoopdeckDlg::AskWorksheetPath(bool save, const std::wstring& folder,
                                            const std::wstring& name) {
    wchar_t file[MAX_PATH] = {};
    if (name.size() < MAX_PATH)
        name.copy(file, name.size());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = L"Worksheet files (*.ws)\0*.ws\0";
    ofn.lpstrTitle = save ? L"Save" : L"Load";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrDefExt = L"WS";
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY |
                (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    const BOOL chosen = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
    // The full path: the bare file name would depend on the current folder.
    return chosen ? std::wstring(file) : std::wstring();
}

SaveAnswer CLoopdeckDlg::AskSaveChanges(const SaveQuestion& question) {
    const std::wstring text = Widen(question.text), detail = Widen(question.detail);
    // Save and Don't Save say what they do, where a message box's Yes and No
    // would not; Cancel (and Esc, and the close box) leaves everything as it was.
    if (TaskDialogIndirectFn taskDialog = FindTaskDialog()) {
        const TASKDIALOG_BUTTON buttons[] = {{IDYES, L"&Save"}, {IDNO, L"Do&n't Save"}};
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = m_hWnd;
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
        config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
        config.pszWindowTitle = L"Loopdeck";
        config.pszMainInstruction = text.c_str();
        config.pszContent = detail.c_str();
        config.cButtons = static_cast<UINT>(std::size(buttons));
        config.pButtons = buttons;
        config.nDefaultButton = IDYES;
        int button = IDCANCEL;
        if (SUCCEEDED(taskDialog(&config, &button, nullptr, nullptr)))
            return button == IDYES  ? SaveAnswer::Save
                   : button == IDNO ? SaveAnswer::DontSave
                                    : SaveAnswer::Cancel;
    }
    std::wstring box = text;
    box += L"\n\n";
    box += detail;
    box += L"\n\nYes saves them, No does not, Cancel goes back.";
    const int answer =
        ::MessageBoxW(m_hWnd, box.c_str(), L"Loopdeck", MB_YESNOCANCEL | MB_ICONWARNING);
    return answer == IDYES  ? SaveAnswer::Save
           : answer == IDNO ? SaveAnswer::DontSave
                            : SaveAnswer::Cancel;
}

bool CLoopdeckDlg::AskYesNo(const std::string& question, const std::string& yes,
                            const std::string& no) {
    const std::wstring text = Widen(question);
    // Buttons that say what they do; Esc and the close box answer `yes`.
    if (TaskDialogIndirectFn taskDialog = FindTaskDialog()) {
        const std::wstring yesText = Widen(yes), noText = Widen(no);
        const TASKDIALOG_BUTTON buttons[] = {{IDYES, yesText.c_str()}, {IDNO, noText.c_str()}};
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = m_hWnd;
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
        config.pszWindowTitle = L"Loopdeck";
        config.pszMainInstruction = text.c_str();
        config.cButtons = static_cast<UINT>(std::size(buttons));
        config.pButtons = buttons;
        config.nDefaultButton = IDYES;
        int button = IDYES;
        if (SUCCEEDED(taskDialog(&config, &button, nullptr, nullptr)))
            return button != IDNO;
    }
    const std::wstring box = text + L"\n\nYes: " + Widen(yes) + L". No: " + Widen(no) + L".";
    return ::MessageBoxW(m_hWnd, box.c_str(), L"Loopdeck", MB_YESNO | MB_ICONQUESTION) != IDNO;
}

void CLoopdeckDlg::ShowFileError(bool save, const std::wstring& path, const std::string& reason) {
    std::wstring text =
        save ? L"The worksheet could not be saved:" : L"The worksheet could not be loaded:";
    text += L"\n";
    text += path;
    text += L"\n\n";
    text += Widen(reason.empty() ? std::string("unknown error") : reason);
    ::MessageBoxW(m_hWnd, text.c_str(), L"Loopdeck", MB_OK | MB_ICONERROR);
}

void CLoopdeckDlg::ShowRefusal(const std::string& text) {
    ::MessageBoxW(m_hWnd, Widen(text).c_str(), L"Loopdeck", MB_OK | MB_ICONEXCLAMATION);
}

void CLoopdeckDlg::ShowNote(const std::string& text) {
    ::SetDlgItemTextW(m_hWnd, IDC_NOTE, Widen(text).c_str());
}

void CLoopdeckDlg::ShowState() {
    UpdateData(FALSE);
    ShowWorksheetLine();
    ShowSwitches();
    RefreshList();
}

// The check boxes do not check themselves: each shows what was taken, which
// is the other way round only when the switch was done.
void CLoopdeckDlg::OnHotkeysSwitch() {
    m_flows.SwitchHotkeys(!m_flows.HotkeysOn(), CommandClick());
    ShowSwitches();
    RefreshList();
}

void CLoopdeckDlg::OnRecordMovesSwitch() {
    // A setting, greyed out with the others while a macro is defined or
    // recorded: a click posted meanwhile changes nothing.
    if (::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_RECORD_MOVES)))
        Document().SetRecordMoves(!Document().CurrentSettings().recordMoves);
    ShowSwitches();
}

void CLoopdeckDlg::ShowSwitches() {
    ::CheckDlgButton(m_hWnd, IDC_HOTKEYS_ON, m_flows.HotkeysOn() ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, IDC_RECORD_MOVES,
                     Document().CurrentSettings().recordMoves ? BST_CHECKED : BST_UNCHECKED);
}

void CLoopdeckDlg::RefreshList() {
    if (m_hWnd == nullptr)
        return;
    MacroActions().Refresh();
    const CMacroEngine& engine = Engine();
    if (m_list.Update(engine) || !m_bListShown) {
        m_bListShown = true;
        FillList();
    }
    // The mode may have changed with no row: the buttons are compared every
    // time, and set where they differ from what is shown.
    const MacroListActions allowed = m_list.Actions(MacroActions().PlayOncePending());
    const MacroListActions& shown = m_shownActions;
    const std::tuple<int, bool, bool> enabled[] = {
        {IDC_MACRO_LIST, allowed.list, shown.list},
        {IDC_PLAY_ONCE, allowed.playOnce, shown.playOnce},
        {IDC_RENAME, allowed.rename, shown.rename},
        {IDC_DELETE, allowed.remove, shown.remove},
        {IDC_PROPERTIES, allowed.settings, shown.settings},
    };
    for (const auto& [id, on, was] : enabled) {
        if (m_bActionsShown && on == was)
            continue;
        if (HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, on ? TRUE : FALSE);
    }
    m_shownActions = allowed;
    m_bActionsShown = true;
    std::string status = m_flows.StatusText();
    if (status != m_shownStatus) {
        m_shownStatus = std::move(status);
        ::SetDlgItemTextW(m_hWnd, IDC_STATUS, Widen(m_shownStatus).c_str());
    }
    FollowTray();
}

// Rewrites the rows in place, so that the list neither flickers nor loses its
// scroll position on every recorded event.
void CLoopdeckDlg::FillList() {
    HWND view = ::GetDlgItem(m_hWnd, IDC_MACRO_LIST);
    if (view == nullptr)
        return;
    // The selection set below is the model's already; the notifications it
    // raises are not the user's.
    m_bFillingList = true;
    const std::vector<MacroRow>& rows = m_list.Rows();
    const int count = static_cast<int>(rows.size());
    int shown = static_cast<int>(::SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
    while (shown > count)
        ::SendMessageW(view, LVM_DELETEITEM, --shown, 0);
    for (; shown < count; ++shown) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = shown;
        item.pszText = const_cast<wchar_t*>(L"");
        ::SendMessageW(view, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    for (int i = 0; i < count; ++i) {
        const auto texts = ColumnTexts(rows[static_cast<std::size_t>(i)]);
        for (std::size_t column = 0; column < texts.size(); ++column)
            SetCellText(view, i, static_cast<int>(column), texts[column]);
    }
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    ::SendMessageW(view, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(&state));
    const std::size_t selected = m_list.SelectedRow();
    if (selected != CMacroList::kNone) {
        state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(view, LVM_SETITEMSTATE, selected, reinterpret_cast<LPARAM>(&state));
        ::SendMessageW(view, LVM_ENSUREVISIBLE, selected, FALSE);
    }
    FitColumns(view);
    m_bFillingList = false;
}

void CLoopdeckDlg::LayOutNote() {
    HWND note = ::GetDlgItem(m_hWnd, IDC_NOTE);
    HWND list = ::GetDlgItem(m_hWnd, IDC_MACRO_LIST);
    RECT noteRect{}, listRect{};
    ::GetWindowRect(note, &noteRect);
    ::GetWindowRect(list, &listRect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&noteRect), 2);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&listRect), 2);
    if (m_listTop < 0) {
        m_noteTop = noteRect.top;
        m_listTop = listRect.top;
    }
    const bool shown = ::GetWindowTextLengthW(note) > 0;
    const int top = shown ? m_listTop : m_noteTop;
    ::SetWindowPos(list, nullptr, listRect.left, top, listRect.right - listRect.left,
                   listRect.bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(note, shown ? SW_SHOWNA : SW_HIDE);
}

BOOL CLoopdeckDlg::OnNotify(const NMHDR* header) {
    if (header == nullptr || header->idFrom != IDC_MACRO_LIST)
        return FALSE;
    switch (header->code) {
    case LVN_ITEMCHANGED: {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
        if (m_bFillingList || (change->uChanged & LVIF_STATE) == 0)
            return FALSE;
        const LRESULT row =
            ::SendMessageW(header->hwndFrom, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                           LVNI_SELECTED);
        m_list.Select(row < 0 ? CMacroList::kNone : static_cast<std::size_t>(row));
        RefreshList();
        return TRUE;
    }
    case NM_DBLCLK:
        if (reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem >= 0)
            OnProperties();
        return TRUE;
    case LVN_KEYDOWN:
        if (reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey == VK_DELETE)
            OnDeleteMacro();
        return TRUE;
    case LVN_GETINFOTIPW: {
        // The row's whole name, which its column may cut short.
        auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(const_cast<NMHDR*>(header));
        LVITEMW item{};
        item.iSubItem = static_cast<int>(kNameColumn);
        item.pszText = tip->pszText;
        item.cchTextMax = tip->cchTextMax;
        tip->pszText[0] = L'\0';
        ::SendMessageW(header->hwndFrom, LVM_GETITEMTEXTW, tip->iItem,
                       reinterpret_cast<LPARAM>(&item));
        return TRUE;
    }
    default:
        return FALSE;
    }
}

void CLoopdeckDlg::OnPlayOnce() {
    if (!m_list.Actions(MacroActions().PlayOncePending()).playOnce)
        return;
    m_flows.PlayOnce(m_list.SelectedId());
    RefreshList();
}

void CLoopdeckDlg::OnDeleteMacro() {
    if (!m_list.Actions(MacroActions().PlayOncePending()).remove)
        return;
    m_flows.Delete(m_list.SelectedId());
    RefreshList();
}

void CLoopdeckDlg::OnRename() {
    EditSelected(true);
}

void CLoopdeckDlg::OnProperties() {
    EditSelected(false);
}

void CLoopdeckDlg::EditSelected(bool rename) {
    const MacroListActions allowed = m_list.Actions(MacroActions().PlayOncePending());
    const MacroRow* selected = m_list.Selected();
    if (selected == nullptr || !(rename ? allowed.rename : allowed.settings))
        return;
    // The rows are taken again under the dialog; this one is kept as shown.
    const MacroRow row = *selected;
    m_flows.EditMacro(row, [this, &row, rename](MacroEdit& edit) {
        return AskMacroProperties(row, rename, edit);
    });
    RefreshList();
}

bool CLoopdeckDlg::AskMacroProperties(const MacroRow& row, bool rename, MacroEdit& props) {
    PropertiesContext context{this, &row, rename, &props};
    return ::DialogBoxParamW(ModuleInstance(), MAKEINTRESOURCEW(IDD_MACRO_PROPERTIES), m_hWnd,
                             &CLoopdeckDlg::PropertiesProc,
                             reinterpret_cast<LPARAM>(&context)) == IDOK;
}

INT_PTR CALLBACK CLoopdeckDlg::PropertiesProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    auto* context = reinterpret_cast<PropertiesContext*>(::GetWindowLongPtrW(window, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        context = reinterpret_cast<PropertiesContext*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        const MacroEdit& props = *context->props;
        ::SetDlgItemTextW(window, IDC_MACRO_TRIGGER, Widen(context->row->trigger).c_str());
        ::SetDlgItemTextW(window, IDC_MACRO_NAME, Widen(props.name).c_str());
        ::SendDlgItemMessageW(window, IDC_REPEAT_SPIN, UDM_SETRANGE32, 0, worksheet::kMaxRepeat);
        ::SendDlgItemMessageW(window, IDC_SPEED_SPIN, UDM_SETRANGE32, worksheet::kMinSpeed,
                              worksheet::kMaxSpeed);
        ::SetDlgItemInt(window, IDC_REPEAT, props.repeat, FALSE);
        ::SetDlgItemInt(window, IDC_SPEED, props.speed, FALSE);
        ::CheckDlgButton(window, IDC_WHILE_HELD, props.whileHeld ? BST_CHECKED : BST_UNCHECKED);
        HWND first = ::GetDlgItem(window, context->rename ? IDC_MACRO_NAME : IDC_REPEAT);
        ::SetFocus(first);
        ::SendMessageW(first, EM_SETSEL, 0, -1);
        return FALSE; // the focus is set
    }
    case WM_COMMAND:
        if (context == nullptr)
            return FALSE;
        if (LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(window, IDCANCEL);
            return TRUE;
        }
        if (LOWORD(wParam) == IDOK) {
            MacroEdit read;
            const std::optional<MacroEditRefusal> refusal = ReadMacroEdit(
                Narrow(WindowText(::GetDlgItem(window, IDC_MACRO_NAME))),
                TypedNumber(window, IDC_REPEAT), TypedNumber(window, IDC_SPEED), read);
            if (refusal) {
                const int field = refusal->field == MacroField::Name     ? IDC_MACRO_NAME
                                  : refusal->field == MacroField::Repeat ? IDC_REPEAT
                                                                         : IDC_SPEED;
                RefuseField(window, field, refusal->text);
                return TRUE;
            }
            read.whileHeld = ::IsDlgButtonChecked(window, IDC_WHILE_HELD) == BST_CHECKED;
            *context->props = std::move(read);
            ::EndDialog(window, IDOK);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

bool CLoopdeckDlg::ConfirmDelete(const std::string& question) {
    return ::MessageBoxW(m_hWnd, Widen(question).c_str(), L"Loopdeck",
                         MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CLoopdeckDlg::MinimizeForPlayOnce(std::uint32_t pauseMs) {
    // Minimized, the window hands the focus to the program used before it,
    // which the cycle is meant for.
    ::ShowWindow(m_hWnd, SW_MINIMIZE);
    HandOnForeground(m_hWnd);
    ::SetTimer(m_hWnd, kPlayOncePauseTimer, pauseMs, nullptr);
}

void CLoopdeckDlg::RestoreAfterPlayOnce() {
    ::KillTimer(m_hWnd, kPlayOncePauseTimer);
    if (::IsIconic(m_hWnd))
        ::ShowWindow(m_hWnd, SW_RESTORE);
    ::SetForegroundWindow(m_hWnd);
}

void CLoopdeckDlg::OnSize(UINT type) {
    // Minimized into the notification area, the window leaves the taskbar.
    if (type == SIZE_MINIMIZED && m_tray.Present() && Document().CurrentSettings().minimizeToTray)
        ::ShowWindow(m_hWnd, SW_HIDE);
    // The user brought the window back before the cycle began: it would
    // play into Loopdeck itself, so nothing plays.
    if (type != SIZE_RESTORED || m_flows.Running() != Flow::PlayOncePause)
        return;
    ::KillTimer(m_hWnd, kPlayOncePauseTimer);
    m_flows.PlayOnceCalledOff();
    RefreshList();
}

void CLoopdeckDlg::ShowWorksheetLine() {
    const bool changed = Document().IsChanged();
    const std::wstring& current = Document().CurrentWorksheet();
    if (m_bWorksheetShown && changed == m_bShownChanged && current == m_shownWorksheet)
        return;
    m_bWorksheetShown = true;
    m_bShownChanged = changed;
    m_shownWorksheet = current;
    ::SetDlgItemTextW(m_hWnd, IDC_WORKSHEET, WorksheetLine(current, changed).c_str());
}

void CLoopdeckDlg::EndDialog(INT_PTR result) {
    if (m_bModal)
        ::EndDialog(m_hWnd, result);
    else
        ::DestroyWindow(m_hWnd);
}

void CLoopdeckDlg::EndIfAllowed(INT_PTR result) {
    if (m_flows.End(CommandClick()))
        EndDialog(result);
}

// OK, and IDCANCEL: Esc and the close box.
void CLoopdeckDlg::OnOK() {
    EndIfAllowed(IDOK);
}

void CLoopdeckDlg::OnCancel() {
    EndIfAllowed(IDCANCEL);
}

BOOL CLoopdeckDlg::OnCopyData(HWND, const COPYDATASTRUCT* data) {
    std::wstring path;
    if (!ReadHandedOverPath(data, path))
        return FALSE;
    // Sent, the message may arrive in a wait or under any modal loop: the
    // load waits for the dialog's own loop, where no flow runs.
    m_handedOver = std::move(path);
    ::PostMessageW(m_hWnd, kLoadHandedOverMessage, 0, 0);
    return TRUE;
}

void CLoopdeckDlg::OnLoadHandedOver() {
    if (m_handedOver.empty())
        return;
    // Handed over while this copy was starting, it is newer than the
    // worksheet of the start.
    m_bLoadAtStart = false;
    std::wstring path;
    path.swap(m_handedOver);
    m_flows.HandOver(path);
}

void CLoopdeckDlg::OnLoadAtStart() {
    if (!m_bLoadAtStart)
        return;
    m_bLoadAtStart = false;
    std::wstring path;
    path.swap(m_startWorksheet);
    m_flows.LoadAtStart(path);
}

BOOL CLoopdeckDlg::OnQueryEndSession(LPARAM lParam) {
    if (MayEndSessionAtOnce(Document().IsChanged() || Engine().IsRecording(), lParam))
        return TRUE;
    // No modal box may answer this message: the system waits for it, and
    // after a few seconds ends the program anyway. The reason stands in the
    // system's list of programs that keep Windows from ending; the question
    // comes up once the answer has gone.
    if (!m_bBlockingSessionEnd) {
        m_bBlockingSessionEnd = true;
        ::ShutdownBlockReasonCreate(m_hWnd, L"Your macros have unsaved changes.");
        ::PostMessageW(m_hWnd, kAskBeforeSessionEndsMessage, 0, 0);
    }
    return FALSE;
}

void CLoopdeckDlg::OnAskBeforeSessionEnds() {
    // Refused while a question is up already: its answer decides. Either
    // way the reason goes, so that the system does not wait for a question
    // that never comes.
    const bool mayEnd = m_flows.EndOfDesktopSession();
    m_bBlockingSessionEnd = false;
    ::ShutdownBlockReasonDestroy(m_hWnd);
    // The user ends their session again once it is saved; the program is
    // gone by then.
    if (mayEnd)
        EndDialog(IDCANCEL);
}

void CLoopdeckDlg::OnEndSession(bool ending) {
    if (!ending)
        return;
    // The process may be ended at any moment after this returns: what
    // playback holds down is released now, as on any other way out.
    if (m_bBlockingSessionEnd) {
        m_bBlockingSessionEnd = false;
        ::ShutdownBlockReasonDestroy(m_hWnd);
    }
    // Nobody can be asked any more: the unsaved work waits for the next start.
    Document().KeepForRecovery();
    // Sent, this may arrive inside an engine call that waits, which the
    // engine's own end must not pull the macros from under; the release of
    // the held keys alone touches nothing else.
    if (m_services.IsPausing())
        Engine().ReleaseKeysBeforeExit();
    else
        Engine().Shutdown();
}

void CLoopdeckDlg::OnShowRunningCopy() {
    // Posted by the second copy, it may arrive in a pick (the waits let it
    // through: it never touches the engine), under a message box or the About
    // box, or while minimized. The popup that the user would answer first
    // comes to the front.
    if (::IsIconic(m_hWnd))
        ::ShowWindow(m_hWnd, SW_RESTORE);
    HWND front = ::GetLastActivePopup(m_hWnd);
    ::SetForegroundWindow(front != nullptr ? front : m_hWnd);
}

// --- the notification area ----------------------------------------------------

// The setting is offered only while a notification area holds the icon.
void CLoopdeckDlg::AddTrayIcon() {
    const bool present = UsesNotificationArea() && m_tray.Add(m_hWnd);
    HWND setting = ::GetDlgItem(m_hWnd, IDC_MINIMIZE_TO_TRAY);
    ::SendMessageW(setting, BM_SETCHECK, Document().CurrentSettings().minimizeToTray ? BST_CHECKED : BST_UNCHECKED, 0);
    ::ShowWindow(setting, present ? SW_SHOWNA : SW_HIDE);
}

// After each refresh: the icon follows the mode and the status line; a
// window hidden in a notification area that went away comes back.
void CLoopdeckDlg::FollowTray() {
    if (!m_tray.Present())
        return;
    m_tray.Show(ModeOf(Engine()), m_shownStatus);
    const bool hidden = !::IsWindowVisible(m_hWnd);
    if ((hidden && m_tray.AreaGone()) || !m_tray.Present()) {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MINIMIZE_TO_TRAY), SW_HIDE);
        if (hidden)
            ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    }
}

void CLoopdeckDlg::OnTrayMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (CTrayIcon::Read(message, lParam)) {
    case CTrayIcon::Event::Click:
        m_flows.StopForTray();
        OnShowRunningCopy();
        break;
    case CTrayIcon::Event::Menu: {
        const TrayMenuItems items = m_flows.BeginTrayMenu();
        const TrayCommand chosen =
            m_flows.EndTrayMenu(ChooseFromTrayMenu(items, CTrayIcon::Anchor(wParam)));
        if (chosen == TrayCommand::Show)
            OnShowRunningCopy();
        else if (chosen == TrayCommand::Exit) {
            // The question about unsaved work stands by the window, which
            // comes back for it.
            if (::IsIconic(m_hWnd) && (Document().IsChanged() || Engine().IsRecording()))
                OnShowRunningCopy();
            EndIfAllowed(IDCANCEL);
        }
        break;
    }
    case CTrayIcon::Event::AreaBack:
        AddTrayIcon();
        break;
    case CTrayIcon::Event::None:
        return;
    }
    RefreshList();
}

TrayCommand CLoopdeckDlg::ChooseFromTrayMenu(const TrayMenuItems& items, POINT at) {
    return CTrayIcon::Menu(m_hWnd, items, at);
}

} // namespace loopdeck
