/*
 * Puts the program's icon into the desktop tray and turns its clicks and menu choices into
 * signals. Start() builds the pictures, the menu and the icon once; until it has succeeded, Show()
 * and SetMenu() do nothing. Afterwards Show() hands mode and status to m_state and redraws only
 * what that reports as changed, while a D-Bus watcher keeps m_present in step with the tray's
 * host. HideWindow() and eventFilter() switch the application's quit-on-last-window setting off
 * and on again.
 */
#include "ui/qt/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "ui/qt/about_dialog.h"

namespace loopdeck {

namespace {

// The StatusNotifier host's registry: Qt's tray on D-Bus goes with it.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

QIcon Picture(const char* name) {
    QIcon icon;
    // One file per size spares the tray from scaling a single picture: "off" at size 16 is
    // loopdeck-off-16.png.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/loopdeck/loopdeck-%1-%2.png").arg(QLatin1String(name)).arg(size),
                     QSize(size, size));
    return icon;
}

} // namespace

CQtTrayIcon::CQtTrayIcon(QWidget* window) : QObject(window), m_window(window) {}

CQtTrayIcon::~CQtTrayIcon() {
    // Neither object has a parent, and the tray icon does not own its context menu. The icon goes
    // first, as it still refers to the menu.
    delete m_icon;
    delete m_menu;
}

bool CQtTrayIcon::Start() {
    // Where no tray is found nothing is built, so a later call can try again.
    if (m_icon != nullptr || !QSystemTrayIcon::isSystemTrayAvailable())
        return m_present;
    // Show() indexes this array with the value of m_state.Picture(), so the order here must match
    // that numbering.
    m_pictures[0] = ProgramIcon();
    m_pictures[1] = Picture("recording");
    m_pictures[2] = Picture("playing");
    m_pictures[3] = Picture("off");
    m_menu = new QMenu;
    for (const TrayMenuItem& item : TrayMenu(true, false)) {
        QAction* action = m_menu->addAction(QString::fromUtf8(item.text));
        const TrayCommand command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { emit Chosen(command); });
        // Slots are shifted by one: command value 1 goes to slot 0 and value 3 to slot 2. Action()
        // applies the same shift.
        m_actions[static_cast<int>(command) - 1] = action;
    }
    Action(TrayCommand::Hotkeys)->setCheckable(true);
    m_menu->setDefaultAction(Action(TrayCommand::Show));
    connect(m_menu, &QMenu::aboutToShow, this, &CQtTrayIcon::MenuOpening);
    m_icon = new QSystemTrayIcon(m_pictures[0]);
    m_icon->setToolTip(QStringLiteral("Loopdeck"));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
            emit Clicked();
    });
    // A StatusNotifier host that goes away takes the icon with it; Qt
    // registers the icon again with the next one.
    if (QDBusConnection::sessionBus().isConnected()) {
        m_watcher = new QDBusServiceWatcher(kWatcherService, QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    // An empty new owner means that the service has left the bus.
                    m_present = !owner.isEmpty();
                    emit PresenceChanged(m_present);
                });
    }
    m_window->installEventFilter(this);
    m_icon->show();
    m_present = true;
    m_state.Forget();
    return true;
}

QAction* CQtTrayIcon::Action(TrayCommand command) const {
    return command == TrayCommand::None ? nullptr : m_actions[static_cast<int>(command) - 1];
}

void CQtTrayIcon::Show(int mode, const std::string& status) {
    if (m_icon == nullptr)
        return;
    const CTrayState::Change change = m_state.Update(mode, status);
    if (change.picture)
        m_icon->setIcon(m_pictures[static_cast<int>(m_state.Picture())]);
    if (change.tip)
        m_icon->setToolTip(QString::fromStdString(m_state.Tip()));
}

void CQtTrayIcon::SetMenu(const TrayMenuItems& items) {
    if (m_menu == nullptr)
        return;
    for (const TrayMenuItem& item : items) {
        // The items must carry commands that have a slot in m_actions; for None, Action() gives
        // nullptr.
        QAction* action = Action(item.command);
        action->setEnabled(item.enabled);
        if (action->isCheckable())
            action->setChecked(item.checked);
    }
}

void CQtTrayIcon::HideWindow() {
    // Hidden, the window is no window left to close: a box that closes
    // meanwhile must not end the program. Shown again, it ends it as before.
    QApplication::setQuitOnLastWindowClosed(false);
    m_window->hide();
}

bool CQtTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Show)
        QApplication::setQuitOnLastWindowClosed(true);
    // The base class returns false, so the window still receives the event.
    return QObject::eventFilter(watched, event);
}

} // namespace loopdeck
