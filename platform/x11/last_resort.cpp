#include "platform/x11/last_resort.h"

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/xtestproto.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/x11/x11_services.h"

namespace loopdeck::x11 {

namespace {

static_assert(sizeof(xXTestFakeInputReq) == kFakeInputSize);

// SIGINT, SIGTERM and SIGHUP are the program's own way out (the window
// closes as with its close button); SIGKILL and SIGSTOP cannot be caught.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGQUIT,
                                 SIGTRAP, SIGSYS,  SIGXCPU,   SIGXFSZ, SIGPIPE, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,
                                 SIGSTKFLT};

// A stack of its own for the handlers, so that a stack overflow's fault
// still gets its releases.
alignas(16) char g_handlerStack[64 * 1024];

std::terminate_handler g_previousTerminate = nullptr;

extern "C" void OnFatalSignal(int number) {
    X11Services::ReleaseHeldInputNow();
    // SA_RESETHAND has put the default action back and the signal stays
    // blocked until the handler returns: then it ends the process as it
    // would have without us. A fault's instruction runs again and faults.
    ::raise(number);
}

[[noreturn]] void OnTerminate() {
    X11Services::ReleaseHeldInputNow();
    if (g_previousTerminate != nullptr)
        g_previousTerminate(); // the runtime's: names the exception, aborts
    std::abort();
}

} // namespace

void EncodeFakeRelease(std::uint8_t (&request)[kFakeInputSize], std::uint8_t xtestOpcode,
                       bool key, std::uint8_t detail) noexcept {
    xXTestFakeInputReq fake;
    std::memset(&fake, 0, sizeof fake);
    fake.reqType = xtestOpcode;
    fake.xtReqType = X_XTestFakeInput;
    fake.length = sizeof fake / 4;
    fake.type = key ? KeyRelease : ButtonRelease;
    fake.detail = detail;
    fake.time = CurrentTime;
    fake.root = None;
    std::memcpy(request, &fake, sizeof fake);
}

bool InstallLastResortRelease(std::string& error) {
    stack_t stack{};
    stack.ss_sp = g_handlerStack;
    stack.ss_size = sizeof g_handlerStack;
    if (::sigaltstack(&stack, nullptr) != 0) {
        error = std::string("cannot set the signal stack: ") + std::strerror(errno);
        return false;
    }
    struct sigaction action {};
    action.sa_handler = &OnFatalSignal;
    sigfillset(&action.sa_mask); // one handler at a time, nothing in between
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (const int number : kFatalSignals) {
        struct sigaction current {};
        if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        if (::sigaction(number, &action, nullptr) != 0) {
            error = std::string("cannot handle signal ") + std::to_string(number) + ": " +
                    std::strerror(errno);
            return false;
        }
    }
    g_previousTerminate = std::set_terminate(&OnTerminate);
    return true;
}

} // namespace loopdeck::x11
