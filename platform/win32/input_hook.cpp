#include "platform/win32/input_hook.h"

#include <atomic>

namespace loopdeck {

namespace {

#ifndef WM_MOUSEHWHEEL
#define WM_MOUSEHWHEEL 0x020E
#endif

// The one hook's owner: a low-level hook's callback is given no context.
std::atomic<CInputHookThread*> g_owner{nullptr};

} // namespace

CInputHookThread::CInputHookThread() {
    ::InitializeCriticalSection(&m_lock);
}

CInputHookThread::~CInputHookThread() {
    Stop();
    ::DeleteCriticalSection(&m_lock);
}

bool CInputHookThread::Start() {
    Stop();
    ::EnterCriticalSection(&m_lock);
    m_first = 0;
    m_count = 0;
    ::LeaveCriticalSection(&m_lock);
    m_ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_ready == nullptr)
        return false;
    g_owner.store(this);
    m_thread = ::CreateThread(nullptr, 0, &CInputHookThread::Run, this, 0, &m_threadId);
    if (m_thread == nullptr) {
        g_owner.store(nullptr);
        ::CloseHandle(m_ready);
        m_ready = nullptr;
        return false;
    }
    ::WaitForSingleObject(m_ready, INFINITE);
    return m_hooked;
}

void CInputHookThread::Stop() {
    if (m_thread != nullptr) {
        // The thread's loop ends at WM_QUIT and removes the hook on its way out.
        ::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        ::WaitForSingleObject(m_thread, INFINITE);
        ::CloseHandle(m_thread);
        m_thread = nullptr;
        m_threadId = 0;
    }
    if (m_ready != nullptr) {
        ::CloseHandle(m_ready);
        m_ready = nullptr;
    }
    g_owner.store(nullptr);
    m_hooked = false;
}

DWORD WINAPI CInputHookThread::Run(LPVOID context) {
    auto* self = static_cast<CInputHookThread*>(context);
    // The thread's message queue exists before anyone posts WM_QUIT to it.
    MSG msg;
    ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    HHOOK hook = ::SetWindowsHookExW(WH_MOUSE_LL, &CInputHookThread::MouseProc,
                                     ::GetModuleHandleW(nullptr), 0);
    self->m_hooked = hook != nullptr;
    ::SetEvent(self->m_ready);
    if (hook == nullptr)
        return 0;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    ::UnhookWindowsHookEx(hook);
    return 0;
}

LRESULT CALLBACK CInputHookThread::MouseProc(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL)) {
        if (CInputHookThread* owner = g_owner.load()) {
            const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
            WheelTurn turn;
            turn.horizontal = message == WM_MOUSEHWHEEL;
            // The amount as the system gives it: a high-resolution wheel
            // turns by less than WHEEL_DELTA.
            turn.amount = static_cast<short>(HIWORD(info->mouseData));
            turn.at = {info->pt.x, info->pt.y};
            turn.tick = info->time;
            turn.ours = info->dwExtraInfo == kLoopdeckInputMarker;
            owner->Hand(turn);
        }
    }
    return ::CallNextHookEx(nullptr, code, message, data);
}

void CInputHookThread::Hand(const WheelTurn& turn) {
    ::EnterCriticalSection(&m_lock);
    if (m_count < kRing) {
        m_turns[(m_first + m_count) % kRing] = turn;
        ++m_count;
    }
    ::LeaveCriticalSection(&m_lock);
}

bool CInputHookThread::TakeWheelTurn(WheelTurn& turn) {
    ::EnterCriticalSection(&m_lock);
    const bool any = m_count != 0;
    if (any) {
        turn = m_turns[m_first];
        m_first = (m_first + 1) % kRing;
        --m_count;
    }
    ::LeaveCriticalSection(&m_lock);
    return any;
}

} // namespace loopdeck
