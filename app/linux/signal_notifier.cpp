/*
 * Carries process signals into the event loop through a pipe. Install creates the pipe, puts a
 * notifier on its read end and then sets the handlers; OnSignal writes one byte per signal, and
 * ReadPipe emits Received for each byte it reads. The pipe is global to the process, so only one
 * notifier can be installed at a time.
 */
#include "app/linux/signal_notifier.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace loopdeck {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Global because a signal handler gets no object to work with; -1 means that no notifier is
// installed.
int g_pipe[2] = {-1, -1};

// Only write is called, which is allowed in a signal handler. errno is put back because the
// interrupted code may be about to read it.
extern "C" void OnSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    // A full pipe means a signal is already waiting to be read: that one
    // ends the program just as well.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

CSignalNotifier::CSignalNotifier(QObject* parent) : QObject(parent) {}

CSignalNotifier::~CSignalNotifier() {
    if (!m_installed)
        return;
    // The default actions come back before the pipe closes, so that no handler writes to a closed
    // descriptor.
    for (int number : kSignals)
        std::signal(number, SIG_DFL);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

bool CSignalNotifier::Install(std::string& error) {
    if (m_installed)
        return true;
    if (g_pipe[0] != -1) {
        error = "the signal handlers are already installed";
        return false;
    }
    // Non-blocking at both ends: the handler must not hang on a full pipe, and ReadPipe's loop
    // ends when the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot create the signal pipe: ") + std::strerror(errno);
        return false;
    }
    m_installed = true; // from here on the destructor gives the pipe back
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CSignalNotifier::ReadPipe);

    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) {
        if (::sigaction(number, &action, nullptr) != 0) {
            error = std::string("cannot handle signal ") + std::to_string(number) + ": " +
                    std::strerror(errno);
            return false;
        }
    }
    return true;
}

void CSignalNotifier::ReadPipe() {
    char bytes[16];
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit Received(static_cast<unsigned char>(bytes[i]));
    }
}

} // namespace loopdeck
