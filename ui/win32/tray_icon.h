// Loopdeck's icon in the Windows notification area (Shell_NotifyIcon with
// NOTIFYICON_VERSION_4): the picture of the mode, the status line as its tip,
// its menu, and its coming back when Explorer starts again (TaskbarCreated).
// What it shows and offers is decided in document/tray.h; what a click and
// the menu do is CFlows'. The dialog owns one and passes it its messages.
#pragma once

#include <windows.h>

#include <string>

#include "document/tray.h"

namespace loopdeck {

// The icon's callback message to its window. With version 4, LOWORD(lParam)
// is the event (NIN_SELECT, NIN_KEYSELECT, WM_CONTEXTMENU, ...), HIWORD(lParam)
// the icon's id, and wParam the anchor point in screen coordinates.
constexpr UINT kTrayMessage = WM_APP + 32;
constexpr UINT kTrayIconId = 1;

class CTrayIcon {
public:
    CTrayIcon() = default;
    ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Adds the icon for `window`, which gets kTrayMessage: true when a
    // notification area took it. Called again when TaskbarCreated comes.
    bool Add(HWND window);
    void Remove();
    // A notification area holds the icon.
    bool Present() const { return m_present; }
    // What it shows, as last drawn.
    const CTrayState& State() const { return m_state; }
    // The mode (ModeOf) and the status line: draws what changed of the
    // picture and the tip. A notification area that refuses is gone.
    void Show(int mode, const std::string& status);
    // The notification area went away (Explorer ended) since the icon was
    // added: the icon counts as gone from now on.
    bool AreaGone();

    enum class Event { None, Click, Menu, AreaBack };
    // What a message of the window means for the icon: a click (the left
    // button, or Enter or Space on the icon), its menu (the right button or
    // the menu key), or a notification area that has started anew.
    static Event Read(UINT message, LPARAM lParam);
    // The anchor of the icon's callback: where its menu opens.
    static POINT Anchor(WPARAM wParam);
    // The menu at `at`, owned by `window`: the item chosen, None when none.
    static TrayCommand Menu(HWND window, const TrayMenuItems& items, POINT at);

private:
    bool Notify(DWORD what, UINT flags);

    HWND m_window = nullptr;
    bool m_present = false;
    CTrayState m_state;
    HICON m_icons[4] = {};
};

// Explorer's broadcast when its taskbar is created anew.
UINT TaskbarCreatedMessage();

} // namespace loopdeck
