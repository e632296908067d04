#include "platform/win32/last_resort.h"

#include <windows.h>

#include <cstdlib>
#include <exception>

namespace loopdeck {

namespace {

LastResortRoutine g_release = nullptr;
void* g_context = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
std::terminate_handler g_previousTerminate = nullptr;

LONG WINAPI ReleaseOnUnhandledException(EXCEPTION_POINTERS* info) {
    ReleaseHeldKeysBeforeExit();
    // The runtime's own filter (or the system's report) decides the rest.
    return g_previousFilter != nullptr ? g_previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

[[noreturn]] void ReleaseOnTerminate() {
    ReleaseHeldKeysBeforeExit();
    std::abort();
}

} // namespace

void ReleaseHeldKeysBeforeExit() {
    // Taken out first: a failure inside the release ends up here again.
    LastResortRoutine release = g_release;
    g_release = nullptr;
    if (release == nullptr)
        return;
    // One release per held key; nothing is allocated on the way, as the heap
    // may be what failed.
    release(g_context);
}

CLastResortRelease::CLastResortRelease(LastResortRoutine release, void* context) {
    g_release = release;
    g_context = context;
    g_previousFilter = ::SetUnhandledExceptionFilter(ReleaseOnUnhandledException);
    g_previousTerminate = std::set_terminate(ReleaseOnTerminate);
}

CLastResortRelease::~CLastResortRelease() {
    g_release = nullptr;
    ::SetUnhandledExceptionFilter(g_previousFilter);
    std::set_terminate(g_previousTerminate);
}

} // namespace loopdeck
