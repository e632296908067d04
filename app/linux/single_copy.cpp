#include "app/linux/single_copy.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loopdeck {

namespace {

// Requests: one byte of kind, then the worksheet's absolute path as the
// file system's bytes. Answer: one byte.
constexpr char kComeForward = 'F';
constexpr char kLoad = 'L';
constexpr char kDone = 'K';

// A first copy that holds the lock may still be starting: the later start
// tries to reach it for this long.
constexpr int kConnectTimeoutMs = 10000;
constexpr int kAnswerTimeoutMs = 10000;

QString SystemError(const QString& what, int code) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

// True when `path` is a folder (not a link) of this user that nobody else
// may enter.
bool IsPrivateFolder(const QByteArray& path, QString& error) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        error = SystemError(QFile::decodeName(path), errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        error = QFile::decodeName(path) +
                QStringLiteral(": not a folder of this user's that only this user may enter");
        return false;
    }
    return true;
}

// The uid of the process at the other end of a local socket, or -1.
long PeerUid(const QLocalSocket& socket) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                     &credentials, &size) != 0)
        return -1;
    return static_cast<long>(credentials.uid);
}

} // namespace

CSingleCopy::CSingleCopy(QObject* parent) : QObject(parent) {}

CSingleCopy::~CSingleCopy() {
    if (m_server != nullptr)
        m_server->close(); // removes the socket file
    if (m_lockFd != -1)
        ::close(m_lockFd);
}

QString CSingleCopy::RuntimeFolder(QString& error) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString ignored;
    if (!runtime.isEmpty() && IsPrivateFolder(runtime, ignored))
        return QFile::decodeName(runtime);
    const QByteArray folder = "/tmp/loopdeck-" + QByteArray::number(::getuid());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        error = SystemError(QFile::decodeName(folder), errno);
        return {};
    }
    if (!IsPrivateFolder(folder, error))
        return {};
    return QFile::decodeName(folder);
}

QString CSingleCopy::DisplayKey(const QString& display) {
    QString key = display;
    // The screen number does not make another display.
    const qsizetype colon = key.lastIndexOf(QLatin1Char(':'));
    const qsizetype dot = key.lastIndexOf(QLatin1Char('.'));
    if (colon >= 0 && dot > colon)
        key.truncate(dot);
    if (key.startsWith(QLatin1String("unix:")))
        key.remove(0, 4);
    QString safe;
    for (QChar c : key)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') ||
                        c == QLatin1Char('-')
                    ? c
                    : QLatin1Char('_');
    return safe.isEmpty() ? QStringLiteral("_") : safe;
}

CSingleCopy::Role CSingleCopy::Claim(const QString& display, const QString& worksheet,
                                             QString& error) {
    const QString folder = RuntimeFolder(error);
    if (folder.isEmpty())
        return Role::Failed;
    const QString base = folder + QStringLiteral("/loopdeck-display") + DisplayKey(display);
    const QString socketPath = base + QStringLiteral(".socket");
    const QByteArray lockPath = QFile::encodeName(base + QStringLiteral(".lock"));

    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd == -1) {
        error = SystemError(QFile::decodeName(lockPath), errno);
        return Role::Failed;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) {
        // The lock is ours: a socket file left behind belongs to a copy
        // that has ended.
        QLocalServer::removeServer(socketPath);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(socketPath)) {
            error = socketPath + QStringLiteral(": ") + m_server->errorString();
            return Role::Failed;
        }
        connect(m_server, &QLocalServer::newConnection, this, &CSingleCopy::OnNewConnection);
        return Role::First;
    }
    if (errno != EWOULDBLOCK) {
        error = SystemError(QFile::decodeName(lockPath), errno);
        return Role::Failed;
    }
    ::close(m_lockFd);
    m_lockFd = -1;

    QByteArray request(1, worksheet.isEmpty() ? kComeForward : kLoad);
    if (!worksheet.isEmpty())
        request += QFile::encodeName(QFileInfo(worksheet).absoluteFilePath());

    QLocalSocket socket;
    const QDeadlineTimer deadline(kConnectTimeoutMs);
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(1000))
            break;
        if (deadline.hasExpired()) {
            error = QStringLiteral("Loopdeck already runs on display %1 but does not answer (%2)")
                        .arg(display, socket.errorString());
            return Role::Failed;
        }
        QThread::msleep(100);
    }
    QDataStream out(&socket);
    out << request;
    socket.flush();
    if (!socket.waitForReadyRead(kAnswerTimeoutMs) || !socket.read(1).startsWith(kDone)) {
        error = QStringLiteral("Loopdeck already runs on display %1 but did not take the request")
                    .arg(display);
        return Role::Failed;
    }
    return Role::HandedOver;
}

void CSingleCopy::OnNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (PeerUid(*socket) != static_cast<long>(::getuid())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void CSingleCopy::OnReadyRead(QLocalSocket* socket) {
    QDataStream in(socket);
    in.startTransaction();
    QByteArray request;
    in >> request;
    if (!in.commitTransaction())
        return; // the rest is still on its way
    // Answered before the request runs: a load may open an error box, and
    // the later start should not wait for the user to close it.
    socket->write(&kDone, 1);
    socket->flush();
    socket->disconnectFromServer();
    if (request.startsWith(kLoad) && request.size() > 1)
        emit LoadRequested(QFile::decodeName(request.mid(1)));
    else
        emit ComeForward();
}

} // namespace loopdeck
