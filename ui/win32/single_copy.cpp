#include "ui/win32/single_copy.h"

namespace loopdeck {

namespace {

// Local\: the session's namespace, so that each user of a shared machine (or
// of a terminal server) gets a copy of their own.
constexpr const wchar_t* kMutexName = L"Local\\Loopdeck.OneCopyPerSession";
constexpr const wchar_t* kMessageName = L"Loopdeck.ShowRunningCopy";
constexpr const wchar_t* kMarkProp = L"Loopdeck.RunningCopy";

BOOL CALLBACK FindMarked(HWND window, LPARAM param) {
    if (::GetPropW(window, kMarkProp) == nullptr)
        return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

} // namespace

CSingleCopy::CSingleCopy() {
    m_hMutex = ::CreateMutexW(nullptr, FALSE, kMutexName);
    // Only an existing mutex tells of another copy. Without the mutex at all
    // (the name taken by another kind of object, say) the program runs: a
    // second copy is a lesser harm than no program.
    m_bFirst = !(m_hMutex != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS);
}

CSingleCopy::~CSingleCopy() {
    if (m_hMutex != nullptr)
        ::CloseHandle(m_hMutex);
}

UINT ShowRunningCopyMessage() {
    static const UINT message = ::RegisterWindowMessageW(kMessageName);
    return message;
}

void MarkRunningCopy(HWND dialog) {
    ::SetPropW(dialog, kMarkProp, reinterpret_cast<HANDLE>(1));
}

void UnmarkRunningCopy(HWND dialog) {
    ::RemovePropW(dialog, kMarkProp);
}

HWND FindRunningCopy() {
    HWND found = nullptr;
    ::EnumWindows(FindMarked, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool ShowRunningCopy(DWORD waitMs) {
    const DWORD start = ::GetTickCount();
    HWND running = FindRunningCopy();
    while (running == nullptr && ::GetTickCount() - start < waitMs) {
        ::Sleep(50);
        running = FindRunningCopy();
    }
    if (running == nullptr)
        return false;
    // The copy that the user just started may take the foreground; it hands
    // that right on to the running copy, which brings itself to the front.
    DWORD process = 0;
    ::GetWindowThreadProcessId(running, &process);
    ::AllowSetForegroundWindow(process);
    return ::PostMessageW(running, ShowRunningCopyMessage(), 0, 0) != FALSE;
}

} // namespace loopdeck
