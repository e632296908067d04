// Stand-ins for the two sources of a locked session, for the end-to-end tests
// of the Linux edition: on the bus that DBUS_SYSTEM_BUS_ADDRESS names, logind
// with one session (/org/freedesktop/login1/session/c1) whose LockedHint
// SetLockedHint sets; on the session bus, the freedesktop screen saver, whose
// SetActive sets what GetActive answers. Each change is signalled as the real
// services signal it. Runs until killed; prints "ready" once both names are
// taken.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

// Two virtual objects answer D-Bus calls on the event loop of main, one on the system bus and one
// on the session bus. Both sort messages by member name alone, without checking the interface, and
// each keeps one flag that starts as false. A setter stores the flag, replies to its caller and
// then sends the signal, so a client can either ask or listen. The two flags are independent:
// locking the session leaves the screen saver inactive.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/c1");

class Logind final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Returning false tells QtDBus that the message was not handled, and the caller gets an error
    // reply instead of waiting for its timeout.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        const QString member = message.member();
        // The arguments are not read: whatever session id or PID is asked for, the answer is the
        // one session.
        if (member == QLatin1String("GetSession") || member == QLatin1String("GetSessionByPID")) {
            bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
        } else if (member == QLatin1String("Get") && message.path() == kSessionPath) {
            // Properties.Get must answer with a variant, so the bool is wrapped; bare, it would go
            // out with signature "b" instead of "v". The property asked for is not checked.
            bus.send(message.createReply(QVariant::fromValue(QDBusVariant(m_locked))));
        } else if (member == QLatin1String("SetLockedHint") && message.path() == kSessionPath) {
            // A call without arguments yields an invalid QVariant here, which reads as false.
            m_locked = message.arguments().value(0).toBool();
            bus.send(message.createReply());
            QDBusMessage changed = QDBusMessage::createSignal(
                kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"));
            // The signal carries interface, changed values and invalidated names; the empty list
            // is needed to complete that signature.
            changed << QStringLiteral("org.freedesktop.login1.Session")
                    << QVariantMap{{QStringLiteral("LockedHint"), m_locked}} << QStringList();
            bus.send(changed);
        } else {
            return false;
        }
        return true;
    }

private:
    bool m_locked = false;
};

class ScreenSaver final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        const QString member = message.member();
        if (member == QLatin1String("GetActive")) {
            bus.send(message.createReply(m_active));
        } else if (member == QLatin1String("SetActive")) {
            m_active = message.arguments().value(0).toBool();
            bus.send(message.createReply(true));
            QDBusMessage changed = QDBusMessage::createSignal(
                QStringLiteral("/org/freedesktop/ScreenSaver"),
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"));
            changed << m_active;
            // Sent even if the value is the same: SetActive(true) twice gives two
            // ActiveChanged(true).
            bus.send(changed);
        } else {
            return false;
        }
        return true;
    }

private:
    bool m_active = false;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Logind logind;
    ScreenSaver screenSaver;
    QDBusConnection system = QDBusConnection::systemBus();
    QDBusConnection session = QDBusConnection::sessionBus();
    // Objects are registered before the names, so whoever sees a name appear finds its object
    // there. SubPath lets the one Logind object also receive calls to the session path below it.
    if (!system.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                      QDBusConnection::SubPath) ||
        !system.registerService(QStringLiteral("org.freedesktop.login1")) ||
        !session.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                       &screenSaver) ||
        !session.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))) {
        std::fputs("loopdeck-lock-standin: cannot take the names on the buses\n", stderr);
        return 1;
    }
    std::puts("ready");
    // Into a pipe stdout is buffered in blocks, and exec() does not return while the tests run, so
    // without the flush a waiting reader would not see the line.
    std::fflush(stdout);
    return app.exec();
}
