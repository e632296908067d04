// Loopdeck's icon in the desktop's tray, where the desktop offers one
// (QSystemTrayIcon::isSystemTrayAvailable: a StatusNotifier host, or an X11
// tray). Where none exists, nothing shows and nothing is said: stock GNOME
// has none. It draws what document/tray.h decides and reports its clicks and
// menu to the window, which runs them through CFlows.
#pragma once

#include <QIcon>
#include <QObject>

#include <string>

#include "document/tray.h"

class QAction;
class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace loopdeck {

class CQtTrayIcon : public QObject {
    Q_OBJECT
public:
    // `window` is the one the icon stands for: hidden into the tray while
    // minimized, when the window asks (HideWindow).
    explicit CQtTrayIcon(QWidget* window);
    ~CQtTrayIcon() override;

    // Shows the icon if the desktop offers a tray now; false otherwise.
    bool Start();
    // A tray holds the icon.
    bool Present() const { return m_present; }
    // The mode (ModeOf) and the status line: draws what changed.
    void Show(int mode, const std::string& status);
    // The menu's items as they are now (TrayMenu).
    void SetMenu(const TrayMenuItems& items);
    // Hides the minimized window into the tray: the taskbar loses it until
    // it shows again. The program still ends when the window closes.
    void HideWindow();

    // For the tests: the icon and its menu's action for a command.
    QSystemTrayIcon* Icon() const { return m_icon; }
    QAction* Action(TrayCommand command) const;
    const CTrayState& State() const { return m_state; }

signals:
    // The icon was clicked (its activation).
    void Clicked();
    // Its menu is about to open.
    void MenuOpening();
    void Chosen(loopdeck::TrayCommand command);
    // The tray went away, or came back.
    void PresenceChanged(bool present);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_actions[3] = {};
    QDBusServiceWatcher* m_watcher = nullptr;
    QIcon m_pictures[4];
    CTrayState m_state;
    bool m_present = false;
};

} // namespace loopdeck
