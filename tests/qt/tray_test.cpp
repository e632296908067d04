// The Linux window's icon in the desktop's tray, with a tray offered: a
// stand-in StatusNotifierWatcher takes its name on the session bus (the
// test's own, from tests/linux/edition.sh tray), so that Qt finds a tray and
// registers the icon with it. Then the icon's picture and tip follow the
// mode, its menu stops what plays and switches the hotkeys, a click brings
// the window back, and the setting hides the minimized window into the tray
// until the tray goes away. Where there is no X11 platform or no session
// bus, the tests are skipped.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "document/flows.h"
#include "document/status_line.h"
#include "tests/qt/qt_test_support.h"
#include "tests/support/fake_platform.h"
#include "tests/support/worksheet_exchange.h"
#include "ui/qt/loopdeck_window.h"
#include "ui/qt/tray_icon.h"

namespace loopdeck::testing {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// The desktop's side of the tray: it takes the watcher's name and notes the
// items that register with it. It answers on a thread and a connection of
// its own, as a desktop would from its own process: Qt asks the watcher
// whether a host is registered with a blocking call from the window's thread.
class StandInWatcher final : public QThread {
public:
    ~StandInWatcher() override {
        Leave();
        quit();
        wait();
    }
    bool Take() {
        start();
        m_ready.acquire();
        return m_taken;
    }
    // The tray goes away.
    void Leave() {
        if (m_taken)
            QDBusConnection(kConnection).unregisterService(kWatcher);
        m_taken = false;
    }
    int Items() const {
        const QMutexLocker lock(&m_mutex);
        return static_cast<int>(m_items.size());
    }

protected:
    void run() override {
        Watcher watcher(*this);
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
        m_taken = bus.isConnected() &&
                  bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher) &&
                  bus.registerService(kWatcher);
        m_ready.release();
        exec();
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(kConnection);
    }

private:
    static inline const QString kConnection = QStringLiteral("loopdeck-tray-standin");

    class Watcher final : public QDBusVirtualObject {
    public:
        explicit Watcher(StandInWatcher& owner) : m_owner(owner) {}
        QString introspect(const QString&) const override {
            return QStringLiteral(
                "<interface name=\"org.kde.StatusNotifierWatcher\">"
                "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
                "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
                "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
                "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
                "</interface>");
        }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
            const QString member = message.member();
            if (member == QLatin1String("RegisterStatusNotifierItem")) {
                const QMutexLocker lock(&m_owner.m_mutex);
                m_owner.m_items << message.arguments().value(0).toString();
                bus.send(message.createReply());
            } else if (member == QLatin1String("Get")) {
                const QString property = message.arguments().value(1).toString();
                QVariant value = QVariant(true);
                if (property == QLatin1String("ProtocolVersion")) {
                    value = QVariant(0);
                } else if (property == QLatin1String("RegisteredStatusNotifierItems")) {
                    const QMutexLocker lock(&m_owner.m_mutex);
                    value = QVariant(m_owner.m_items);
                }
                bus.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            } else {
                return false;
            }
            return true;
        }

    private:
        StandInWatcher& m_owner;
    };

    QSemaphore m_ready;
    std::atomic<bool> m_taken{false};
    mutable QMutex m_mutex;
    QStringList m_items;
};

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb") ||
            !QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs Qt's X11 platform and a session bus (tests/linux/edition.sh tray)";
        if (!watcher.Take())
            GTEST_SKIP() << "another StatusNotifierWatcher holds the name on this bus";
        window = std::make_unique<CLoopdeckWindow>(fake);
        fake.Attach(&window->Engine());
        fake.SetAfterTick([this] { window->AfterEngineTick(); });
        window->Start();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        tray = window->Tray();
        ASSERT_NE(tray, nullptr);
    }

    // Ctrl+F1 holds Shift down for a second, then lets it go.
    void StartPlaying() {
        LoadBytesInto(window->Engine(),
                      "*144\r\n**145\r\n***17,112\r\n16,1,0,0,1000\r\n16,0,0,0,10\r\n");
        Combination({17, 112});
        fake.Advance(50);
        ASSERT_TRUE(window->Engine().IsPlaying());
        ASSERT_FALSE(fake.SynthesisedDown().empty());
    }
    void Combination(std::initializer_list<KeyCode> codes) {
        for (KeyCode code : codes)
            fake.Press(code);
        fake.Advance(510);
        for (KeyCode code : codes)
            fake.Release(code);
        fake.Advance(510);
    }
    QString Status() { return window->findChild<QLabel*>(QStringLiteral("status"))->text(); }
    QImage Shown() { return tray->Icon()->icon().pixmap(16, 16).toImage(); }
    QCheckBox* Setting() { return window->findChild<QCheckBox*>(QStringLiteral("minimizeToTray")); }

    StandInWatcher watcher;
    FakePlatform fake;
    std::unique_ptr<CLoopdeckWindow> window;
    CQtTrayIcon* tray = nullptr;
};

TEST_F(TrayTest, TheIconRegistersAndShowsTheModeAndTheStatusLine) {
    EXPECT_TRUE(tray->Present());
    ASSERT_TRUE(WaitFor([this] { return watcher.Items() > 0; }))
        << "the icon registered with the tray";
    EXPECT_TRUE(tray->Icon()->isVisible());
    EXPECT_TRUE(Setting()->isVisible()) << "the setting is offered with a tray";
    EXPECT_FALSE(Setting()->isChecked()) << "off by default";

    const QImage idle = Shown();
    EXPECT_EQ(tray->State().Picture(), TrayPicture::Idle);
    EXPECT_EQ(tray->Icon()->toolTip(), Status());

    Combination({144});
    ASSERT_TRUE(window->Engine().IsDefining());
    const QImage recording = Shown();
    EXPECT_EQ(tray->State().Picture(), TrayPicture::Recording);
    EXPECT_EQ(tray->Icon()->toolTip(), Status());
    Combination({144});

    StartPlaying();
    const QImage playing = Shown();
    EXPECT_EQ(tray->State().Picture(), TrayPicture::Playing);
    EXPECT_EQ(tray->Icon()->toolTip(), Status());
    EXPECT_TRUE(tray->Icon()->toolTip().startsWith(QStringLiteral("Playing")));

    window->Flows().SwitchHotkeys(false);
    window->RefreshList();
    const QImage off = Shown();
    EXPECT_EQ(tray->State().Picture(), TrayPicture::HotkeysOff);
    EXPECT_EQ(tray->Icon()->toolTip(), QString::fromUtf8(kHotkeysOffText));
    const QImage pictures[] = {idle, recording, playing, off};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(pictures[i], pictures[j]) << i << " and " << j << " look alike";
}

// Opening the menu stops a playing macro and sets its items; its actions
// switch the hotkeys, bring the window back and end the program.
TEST_F(TrayTest, TheMenuStopsWhatPlaysAndItsItemsAct) {
    QAction* show = tray->Action(TrayCommand::Show);
    QAction* hotkeys = tray->Action(TrayCommand::Hotkeys);
    QAction* exit = tray->Action(TrayCommand::Exit);
    ASSERT_TRUE(show && hotkeys && exit);
    EXPECT_EQ(tray->Icon()->contextMenu()->actions(), (QList<QAction*>{show, hotkeys, exit}));
    EXPECT_EQ(show->text(), QStringLiteral("Show Loopdeck"));
    EXPECT_EQ(hotkeys->text(), QStringLiteral("Hotkeys on"));
    EXPECT_EQ(exit->text(), QStringLiteral("Exit"));

    StartPlaying();
    emit tray->Icon()->contextMenu()->aboutToShow();
    EXPECT_FALSE(window->Engine().IsPlaying()) << "nothing plays into the menu";
    EXPECT_TRUE(fake.SynthesisedDown().empty()) << "what the macro held is released";
    EXPECT_TRUE(hotkeys->isCheckable() && hotkeys->isChecked() && hotkeys->isEnabled());

    hotkeys->trigger();
    EXPECT_FALSE(window->Flows().HotkeysOn());
    EXPECT_FALSE(hotkeys->isChecked());
    EXPECT_EQ(tray->State().Picture(), TrayPicture::HotkeysOff);
    hotkeys->trigger();
    EXPECT_TRUE(window->Flows().HotkeysOn());
    EXPECT_TRUE(hotkeys->isChecked());

    window->showMinimized();
    show->trigger();
    EXPECT_TRUE(WaitFor([this] { return !window->isMinimized(); }));

    exit->trigger();
    EXPECT_FALSE(window->isVisible()) << "nothing unsaved: Exit ends at once, as the close box";
    EXPECT_EQ(window->result(), QDialog::Rejected);
}

// A click stops a playing macro and brings the window back; with the
// setting on, the minimized window leaves the taskbar for the tray, and
// comes back when the tray goes away, which takes the setting with it.
TEST_F(TrayTest, MinimizedIntoTheTrayTheWindowComesBackByAClickOrWhenTheTrayGoes) {
    Setting()->click();
    EXPECT_TRUE(window->Document().CurrentSettings().minimizeToTray);

    window->showMinimized();
    ASSERT_TRUE(WaitFor([this] { return window->isHidden(); })) << "hidden into the tray";
    StartPlaying();
    emit tray->Icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window->Engine().IsPlaying());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(WaitFor([this] { return !window->isMinimized(); }));

    window->showMinimized();
    ASSERT_TRUE(WaitFor([this] { return window->isHidden(); }));
    watcher.Leave();
    EXPECT_TRUE(WaitFor([this] { return window->isVisible(); })) << "no tray to come back from";
    EXPECT_FALSE(tray->Present());
    EXPECT_FALSE(Setting()->isVisible());
}

} // namespace
} // namespace loopdeck::testing
