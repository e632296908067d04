#include "ui/win32/tray_icon.h"

#include <shellapi.h>

#include <atomic>
#include <cwchar>

#include "ui/win32/resource.h"
#include "ui/win32/win32_util.h"

namespace loopdeck {

namespace {

constexpr UINT kIconIds[] = {IDR_MAINFRAME, IDI_TRAY_RECORDING, IDI_TRAY_PLAYING, IDI_TRAY_OFF};

} // namespace

UINT TaskbarCreatedMessage() {
    // The system gives every registration of a name the same number, so a
    // second one on another thread would do no harm; no guard of a static,
    // whose support pulls thread code into the program.
    static std::atomic<UINT> message{0};
    if (message.load(std::memory_order_relaxed) == 0)
        message.store(::RegisterWindowMessageW(L"TaskbarCreated"), std::memory_order_relaxed);
    return message.load(std::memory_order_relaxed);
}

CTrayIcon::~CTrayIcon() {
    Remove();
    for (HICON icon : m_icons) {
        if (icon != nullptr)
            ::DestroyIcon(icon);
    }
}

bool CTrayIcon::Notify(DWORD what, UINT flags) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = m_window;
    data.uID = kTrayIconId;
    data.uFlags = flags;
    data.uCallbackMessage = kTrayMessage;
    const auto picture = static_cast<std::size_t>(m_state.Picture());
    if ((flags & NIF_ICON) != 0) {
        // The small icon's size of this display, from the 16- and 32-pixel images.
        if (m_icons[picture] == nullptr)
            m_icons[picture] = static_cast<HICON>(::LoadImageW(
                ModuleInstance(), MAKEINTRESOURCEW(kIconIds[picture]), IMAGE_ICON,
                ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
        data.hIcon = m_icons[picture];
    }
    if ((flags & NIF_TIP) != 0) {
        // TrayTip keeps the line within szTip.
        ::MultiByteToWideChar(CP_UTF8, 0, m_state.Tip().c_str(), -1, data.szTip,
                              static_cast<int>(std::size(data.szTip)));
        data.uFlags |= NIF_SHOWTIP;
    }
    if (what == NIM_SETVERSION)
        data.uVersion = NOTIFYICON_VERSION_4;
    return ::Shell_NotifyIconW(what, &data) != FALSE;
}

bool CTrayIcon::Add(HWND window) {
    m_window = window;
    // An elevated Loopdeck still hears Explorer's TaskbarCreated.
    ::ChangeWindowMessageFilterEx(window, TaskbarCreatedMessage(), MSGFLT_ALLOW, nullptr);
    m_state.Forget();
    m_state.Update(0, "Loopdeck");
    // After a restart of Explorer an icon of the earlier one may be known yet.
    Notify(NIM_DELETE, 0);
    m_present = Notify(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP) && Notify(NIM_SETVERSION, 0);
    m_state.Forget();
    return m_present;
}

void CTrayIcon::Remove() {
    if (m_present)
        Notify(NIM_DELETE, 0);
    m_present = false;
}

void CTrayIcon::Show(int mode, const std::string& status) {
    if (!m_present)
        return;
    const CTrayState::Change change = m_state.Update(mode, status);
    if (change.Any() && !Notify(NIM_MODIFY, (change.picture ? NIF_ICON : 0u) | (change.tip ? NIF_TIP : 0u)))
        m_present = false;
}

bool CTrayIcon::AreaGone() {
    if (m_present && ::FindWindowW(L"Shell_TrayWnd", nullptr) == nullptr)
        m_present = false;
    return !m_present;
}

CTrayIcon::Event CTrayIcon::Read(UINT message, LPARAM lParam) {
    if (message == TaskbarCreatedMessage())
        return Event::AreaBack;
    if (message != kTrayMessage || HIWORD(lParam) != kTrayIconId)
        return Event::None;
    switch (LOWORD(lParam)) {
    case NIN_SELECT:
    case NIN_KEYSELECT:
        return Event::Click;
    case WM_CONTEXTMENU:
        return Event::Menu;
    default:
        return Event::None;
    }
}

POINT CTrayIcon::Anchor(WPARAM wParam) {
    return {static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam))};
}

TrayCommand CTrayIcon::Menu(HWND window, const TrayMenuItems& items, POINT at) {
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr)
        return TrayCommand::None;
    UINT id = 0;
    for (const TrayMenuItem& item : items) {
        ++id;
        // The items' texts are ASCII.
        ::AppendMenuA(menu,
                      MF_STRING | (item.enabled ? 0u : MF_GRAYED) | (item.checked ? MF_CHECKED : 0u),
                      id, item.text);
    }
    // The menu closes when the user clicks elsewhere only if its window is
    // in front; the message after it lets the next click of the icon open
    // it again at once.
    ::SetForegroundWindow(window);
    const UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const auto chosen = static_cast<UINT>(::TrackPopupMenuEx(
        menu, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y,
        window, nullptr));
    ::PostMessageW(window, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
    return chosen >= 1 && chosen <= items.size() ? items[chosen - 1].command : TrayCommand::None;
}

} // namespace loopdeck
