/*
 * Combines two D-Bus sources into one locked state and signals only when the combined state
 * changes. Start asks logind and then the screen saver with blocking calls, and subscribes to the
 * changes of each. Both the first answers and the later change signals end in Update, which owns
 * the comparison of old and new state. Receivers should be connected before Start, since it can
 * emit LockedChanged before it returns.
 */
#include "app/linux/session_lock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace loopdeck {

namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";
constexpr char kLogindSession[] = "org.freedesktop.login1.Session";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kScreenSaver[] = "org.freedesktop.ScreenSaver";
constexpr char kScreenSaverPath[] = "/org/freedesktop/ScreenSaver";

// A source that hangs must not hold up the start for long.
constexpr int kCallTimeoutMs = 1000;

// A timeout or a missing service comes back as an error message, not as an exception. Callers
// therefore check for ReplyMessage before they read arguments, and otherwise leave their flag as
// it was.
QDBusMessage Call(const QDBusConnection& bus, const QDBusMessage& call) {
    return bus.call(call, QDBus::Block, kCallTimeoutMs);
}

} // namespace

CSessionLockWatch::CSessionLockWatch(QObject* parent) : QObject(parent) {}

void CSessionLockWatch::Start() {
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        // The session of this process: the one the desktop started it in, or
        // the one logind finds for it.
        const QByteArray id = qgetenv("XDG_SESSION_ID");
        QDBusMessage ask =
            id.isEmpty()
                ? QDBusMessage::createMethodCall(kLogind, kLogindPath, kLogindManager,
                                                 QStringLiteral("GetSessionByPID"))
                : QDBusMessage::createMethodCall(kLogind, kLogindPath, kLogindManager,
                                                 QStringLiteral("GetSession"));
        // The argument's type must fit the method chosen above: GetSessionByPID takes an unsigned
        // 32-bit number, GetSession a string.
        if (id.isEmpty())
            ask << static_cast<uint>(::getpid());
        else
            ask << QString::fromLocal8Bit(id);
        const QDBusMessage reply = Call(system, ask);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            m_sessionPath = reply.arguments().constFirst().value<QDBusObjectPath>().path();
            // Subscribed before the first read, so that a change between the two is not missed.
            // The slot is named by its signature, so the SLOT text must stay in step with the
            // declaration in the header.
            system.connect(kLogind, m_sessionPath, kProperties,
                           QStringLiteral("PropertiesChanged"), this,
                           SLOT(OnSessionProperties(QString, QVariantMap, QStringList)));
            ReadLockedHint();
        }
    }

    // Only a session bus that is there already: without an address the bus
    // library would launch one of its own for the display, which outlives us.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Leaving here skips only the screen saver; the logind subscription made above stays in force.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo::exists(QFile::decodeName(runtime + "/bus"))))
        return;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // Subscribed before asking, for the same reason as with logind.
        session.connect(kScreenSaver, kScreenSaverPath, kScreenSaver,
                        QStringLiteral("ActiveChanged"), this, SLOT(OnScreenSaverActive(bool)));
        const QDBusMessage reply =
            Call(session, QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath,
                                                         kScreenSaver, QStringLiteral("GetActive")));
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            Update(m_screenSaverActive, reply.arguments().constFirst().toBool());
    }
}

// Needs m_sessionPath to be set. Properties.Get wraps its result in a D-Bus variant, which has to
// be unwrapped before it can be read as a bool.
void CSessionLockWatch::ReadLockedHint() {
    QDBusMessage get = QDBusMessage::createMethodCall(kLogind, m_sessionPath, kProperties,
                                                      QStringLiteral("Get"));
    get << QString::fromLatin1(kLogindSession) << QStringLiteral("LockedHint");
    const QDBusMessage reply = Call(QDBusConnection::systemBus(), get);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        Update(m_logindLocked,
               reply.arguments().constFirst().value<QDBusVariant>().variant().toBool());
}

void CSessionLockWatch::OnSessionProperties(const QString& interface, const QVariantMap& changed,
                                            const QStringList& invalidated) {
    // The signal covers all interfaces of the session object, so changes of the others are dropped
    // here.
    if (interface != QLatin1String(kLogindSession))
        return;
    // A service may send the new value or merely declare the old one invalid; in the second case
    // the value has to be fetched.
    const auto hint = changed.constFind(QStringLiteral("LockedHint"));
    if (hint != changed.constEnd())
        Update(m_logindLocked, hint->toBool());
    else if (invalidated.contains(QStringLiteral("LockedHint")))
        ReadLockedHint();
}

void CSessionLockWatch::OnScreenSaverActive(bool active) {
    Update(m_screenSaverActive, active);
}

// The source is one of the two flags that IsLocked joins with "or", so the state is taken before
// and after the write. If both flags are true and logind's turns false, nothing is emitted; when
// the screen saver's follows, LockedChanged(false) goes out.
void CSessionLockWatch::Update(bool& source, bool value) {
    const bool before = IsLocked();
    source = value;
    if (IsLocked() != before)
        emit LockedChanged(IsLocked());
}

} // namespace loopdeck
