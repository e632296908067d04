// The low-level input hook: a thread of its own, with its own message loop,
// that watches the mouse's events as they happen while a macro is defined or
// recorded, for what the key state cannot show (the wheel). Windows calls a
// low-level hook on the thread that installed it, through that thread's
// message loop, and drops a hook that keeps it waiting; so the callback only
// hands each event over and returns, and the engine's thread takes the
// events at its record tick. It watches the keyboard (WH_KEYBOARD_LL) and
// the mouse's buttons the same way, for the time each event happened.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>

#include "platform/clock_map.h"
#include "platform/services.h"

namespace loopdeck {

// What Loopdeck puts in the extra information of the input it sends, so
// that its own input is told from the user's (and from other programs',
// which is the user's to record: remote desktops and mouse software inject).
constexpr ULONG_PTR kLoopdeckInputMarker = 0x4C4F4F50; // "LOOP"

class CInputHookThread {
public:
    CInputHookThread();
    ~CInputHookThread();
    CInputHookThread(const CInputHookThread&) = delete;
    CInputHookThread& operator=(const CInputHookThread&) = delete;

    // Installs the hook on its thread and returns once it is in place (false
    // when the system refused it: nothing will be seen). Forgets the events
    // of an earlier watch.
    bool Start();
    // Removes the hook and ends the thread; harmless when none runs.
    void Stop();
    // The oldest wheel turn not yet taken; false when there is none.
    bool TakeWheelTurn(WheelTurn& turn);
    // The oldest key or button event not yet taken, its time on the
    // engine's clock (timeGetTime); false when there is none.
    bool TakeKeyEvent(KeyEvent& event);

private:
    static DWORD WINAPI Run(LPVOID context);
    static LRESULT CALLBACK MouseProc(int code, WPARAM message, LPARAM data);
    static LRESULT CALLBACK KeyboardProc(int code, WPARAM message, LPARAM data);
    void Hand(const WheelTurn& turn);
    // A key or button event at the hook event's `time` (GetTickCount's clock).
    void HandKey(KeyCode code, bool down, DWORD time);

    // A ring of events handed over and not yet taken; the callbacks never
    // allocate or wait for more than the copy. When it is full, later events
    // are dropped until the engine takes some.
    template <class T> struct Ring {
        static constexpr std::size_t kSize = 256;
        std::array<T, kSize> items{};
        std::size_t first = 0;
        std::size_t count = 0;
        void Put(const T& item) {
            if (count < kSize)
                items[(first + count++) % kSize] = item;
        }
        bool Take(T& item) {
            if (count == 0)
                return false;
            item = items[first];
            first = (first + 1) % kSize;
            --count;
            return true;
        }
    };

    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    HANDLE m_ready = nullptr; // set once the thread's hook is in place, or refused
    bool m_hooked = false;
    Ring<WheelTurn> m_turns;
    Ring<KeyEvent> m_keys;
    CClockMap m_clock; // the hook thread's, for the events' times
    CRITICAL_SECTION m_lock;
};

} // namespace loopdeck
