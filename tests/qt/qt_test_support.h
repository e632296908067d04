// Helpers of the window tests: waiting on the event loop, and reading the
// message box that a command opens.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>

namespace loopdeck::testing {

// Runs the event loop until `done` holds or `timeoutMs` have passed.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs `action`; when it opens a modal message box, returns the box's text
// and closes it. Empty when no box opened.
inline QString MessageBoxTextDuring(const std::function<void()>& action) {
    QString text;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    poll.start();
    action();
    return text;
}

} // namespace loopdeck::testing
