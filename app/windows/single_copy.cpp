#include "app/windows/single_copy.h"

#include <atomic>

namespace loopdeck {

namespace {

// Local\: the session's namespace, so that each user of a shared machine (or
// of a terminal server) gets a copy of their own.
constexpr const wchar_t* kMutexName = L"Local\\Loopdeck.OneCopyPerSession";
constexpr const wchar_t* kMessageName = L"Loopdeck.ShowRunningCopy";
constexpr const wchar_t* kMarkProp = L"Loopdeck.RunningCopy";
// What a WM_COPYDATA of this program carries: a worksheet's path.
constexpr ULONG_PTR kHandOverTag = 0x4C445753; // "LDWS"
// A path longer than the longest that Windows accepts is nobody's.
constexpr DWORD kMaxPathChars = 32767;
constexpr DWORD kHandOverMs = 5000;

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
    // The system gives every registration of a name the same number, so a
    // second one on another thread would do no harm; no guard of a static,
    // whose support pulls thread code into the program.
    static std::atomic<UINT> message{0};
    if (message.load(std::memory_order_relaxed) == 0)
        message.store(::RegisterWindowMessageW(kMessageName), std::memory_order_relaxed);
    return message.load(std::memory_order_relaxed);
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

bool ReadHandedOverPath(const COPYDATASTRUCT* data, std::wstring& path) {
    if (data == nullptr || data->dwData != kHandOverTag || data->lpData == nullptr ||
        data->cbData == 0 || data->cbData % sizeof(wchar_t) != 0 ||
        data->cbData > kMaxPathChars * sizeof(wchar_t))
        return false;
    path.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    path.resize(path.find(L'\0') == std::wstring::npos ? path.size() : path.find(L'\0'));
    return !path.empty();
}

bool ShowRunningCopy(DWORD waitMs, const std::wstring& path) {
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
    bool handedOver = true;
    if (!path.empty()) {
        COPYDATASTRUCT data{kHandOverTag, static_cast<DWORD>(path.size() * sizeof(wchar_t)),
                            const_cast<wchar_t*>(path.data())};
        DWORD_PTR answer = 0;
        handedOver = ::SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                           SMTO_ABORTIFHUNG, kHandOverMs, &answer) != 0 &&
                     answer != 0;
    }
    return ::PostMessageW(running, ShowRunningCopyMessage(), 0, 0) != FALSE && handedOver;
}

} // namespace loopdeck
