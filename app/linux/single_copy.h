// One copy of the program per user and X display. The first copy holds a
// lock and listens on a local socket; a later start finds the lock taken,
// hands its request (come forward, or load a worksheet) to the first copy
// over the socket and ends.
//
// Both live in a folder that only the user can enter: $XDG_RUNTIME_DIR, or
// a folder of the user's own under /tmp that is checked before it is used.
// The server also checks that the other end of each connection is the same
// user.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace loopdeck {

class CSingleCopy : public QObject {
    Q_OBJECT
public:
    enum class Role { First, HandedOver, Failed };

    explicit CSingleCopy(QObject* parent = nullptr);
    ~CSingleCopy() override;

    // Claims the display `display` (as in $DISPLAY) for this process. First:
    // this is the only copy and now listens for others. HandedOver: another
    // copy runs and has taken the request (`worksheet` to load, or empty to
    // come forward). Failed: `error` says why.
    Role Claim(const QString& display, const QString& worksheet, QString& error);

    // The folder for the lock and the socket, created if need be; empty with
    // `error` set when it is missing and cannot be made safe.
    static QString RuntimeFolder(QString& error);
    // The part of the names that tells displays apart: ":0.0" and ":0" are
    // the same display.
    static QString DisplayKey(const QString& display);

signals:
    void ComeForward();
    void LoadRequested(const QString& worksheet);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
    int m_lockFd = -1;
};

} // namespace loopdeck
