// Whether the desktop's session is locked, for the engine: the locker's
// keyboard grab hides nothing from raw input, so the program itself must
// leave the keys alone while the screen is locked.
//
// The session counts as locked while any source says so: logind's LockedHint
// of this process's session (system bus) or the freedesktop screen saver's
// GetActive (session bus), both followed through their change signals. A
// source that is missing says nothing.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace loopdeck {

class CSessionLockWatch : public QObject {
    Q_OBJECT
public:
    explicit CSessionLockWatch(QObject* parent = nullptr);

    // Asks both sources and follows them from now on; LockedChanged comes at
    // once when the session is locked already.
    void Start();
    bool IsLocked() const { return m_logindLocked || m_screenSaverActive; }

signals:
    void LockedChanged(bool locked);

private slots:
    void OnSessionProperties(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);
    void OnScreenSaverActive(bool active);

private:
    void ReadLockedHint();
    void Update(bool& source, bool value);

    QString m_sessionPath;
    bool m_logindLocked = false;
    bool m_screenSaverActive = false;
};

} // namespace loopdeck
