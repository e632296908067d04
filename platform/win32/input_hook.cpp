#include "platform/win32/input_hook.h"

#include <mmsystem.h>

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
    m_turns = {};
    m_keys = {};
    ::LeaveCriticalSection(&m_lock);
    m_clock.Reset();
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
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    HHOOK hook = ::SetWindowsHookExW(WH_MOUSE_LL, &CInputHookThread::MouseProc, module, 0);
    // Without the keyboard's hook the keys keep their ticks' times.
    HHOOK keyboard = ::SetWindowsHookExW(WH_KEYBOARD_LL, &CInputHookThread::KeyboardProc, module, 0);
    self->m_hooked = hook != nullptr;
    ::SetEvent(self->m_ready);
    // The offset between the events' clock and the engine's, read the moment
    // the tick count steps (every 10 to 16 ms on Windows): a hand-over
    // without delay, so that it is right from the first event on rather
    // than learnt from the events' own lateness, which would move the
    // events after each better guess. The hooks' events wait meanwhile.
    for (const DWORD before = ::GetTickCount(); ::GetTickCount() == before;)
        YieldProcessor();
    self->m_clock.ToEngine(::GetTickCount(), ::timeGetTime());
    if (hook != nullptr) {
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::UnhookWindowsHookEx(hook);
    }
    if (keyboard != nullptr)
        ::UnhookWindowsHookEx(keyboard);
    return 0;
}

LRESULT CALLBACK CInputHookThread::MouseProc(int code, WPARAM message, LPARAM data) {
    CInputHookThread* owner = g_owner.load();
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    if (code == HC_ACTION && owner != nullptr && info->dwExtraInfo != kLoopdeckInputMarker) {
        // The buttons' key codes: 1 left, 2 right, 4 middle, 5 and 6 the X buttons.
        KeyCode button = 0;
        switch (message) {
        case WM_LBUTTONDOWN: case WM_LBUTTONUP: button = kLeftButton; break;
        case WM_RBUTTONDOWN: case WM_RBUTTONUP: button = kRightButton; break;
        case WM_MBUTTONDOWN: case WM_MBUTTONUP: button = kMiddleButton; break;
        case WM_XBUTTONDOWN: case WM_XBUTTONUP:
            button = HIWORD(info->mouseData) == XBUTTON1 ? VK_XBUTTON1 : VK_XBUTTON2;
            break;
        default: break;
        }
        if (button != 0)
            owner->HandKey(button,
                           message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN ||
                               message == WM_MBUTTONDOWN || message == WM_XBUTTONDOWN,
                           info->time);
    }
    if (code == HC_ACTION && (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL)) {
        if (owner != nullptr) {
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

LRESULT CALLBACK CInputHookThread::KeyboardProc(int code, WPARAM message, LPARAM data) {
    CInputHookThread* owner = g_owner.load();
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    if (code == HC_ACTION && owner != nullptr && info->dwExtraInfo != kLoopdeckInputMarker &&
        info->vkCode > 0 && info->vkCode < 256) {
        const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        const auto vk = static_cast<KeyCode>(info->vkCode);
        owner->HandKey(vk, down, info->time);
        // The key state reads a left or right Shift, Ctrl or Alt as its own
        // code and as the one both share (VK_SHIFT, VK_CONTROL, VK_MENU).
        if (vk >= VK_LSHIFT && vk <= VK_RMENU)
            owner->HandKey(static_cast<KeyCode>(VK_SHIFT + (vk - VK_LSHIFT) / 2), down, info->time);
    }
    return ::CallNextHookEx(nullptr, code, message, data);
}

void CInputHookThread::HandKey(KeyCode code, bool down, DWORD time) {
    // The map is the hook thread's alone.
    const KeyEvent event{code, down, m_clock.ToEngine(time, ::timeGetTime())};
    ::EnterCriticalSection(&m_lock);
    m_keys.Put(event);
    ::LeaveCriticalSection(&m_lock);
}

void CInputHookThread::Hand(const WheelTurn& turn) {
    ::EnterCriticalSection(&m_lock);
    m_turns.Put(turn);
    ::LeaveCriticalSection(&m_lock);
}

bool CInputHookThread::TakeWheelTurn(WheelTurn& turn) {
    ::EnterCriticalSection(&m_lock);
    const bool any = m_turns.Take(turn);
    ::LeaveCriticalSection(&m_lock);
    return any;
}

bool CInputHookThread::TakeKeyEvent(KeyEvent& event) {
    ::EnterCriticalSection(&m_lock);
    const bool any = m_keys.Take(event);
    ::LeaveCriticalSection(&m_lock);
    return any;
}

} // namespace loopdeck
