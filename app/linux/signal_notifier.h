// SIGINT, SIGTERM and SIGHUP as a Qt signal on the event loop. The handler
// only writes the signal's number into a pipe; the event loop reads it, so
// whatever ends the program runs outside the handler, as closing the window
// would.
#pragma once

#include <QObject>

#include <string>

class QSocketNotifier;

namespace loopdeck {

class CSignalNotifier : public QObject {
    Q_OBJECT
public:
    explicit CSignalNotifier(QObject* parent = nullptr);
    ~CSignalNotifier() override;

    // Installs the handlers; one notifier per process. False with a reason
    // when the pipe or a handler cannot be set up.
    bool Install(std::string& error);

signals:
    void Received(int signalNumber);

private:
    void ReadPipe();

    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace loopdeck
