// The low-level input hook: a thread of its own, with its own message loop,
// that watches the mouse's events as they happen while a macro is defined or
// recorded, for what the key state cannot show (the wheel). Windows calls a
// low-level hook on the thread that installed it, through that thread's
// message loop, and drops a hook that keeps it waiting; so the callback only
// hands each event over and returns, and the engine's thread takes the
// events at its record tick. The thread is made to watch the keyboard
// (WH_KEYBOARD_LL) beside the mouse, for the events' own times, in the same
// way.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>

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

private:
    static DWORD WINAPI Run(LPVOID context);
    static LRESULT CALLBACK MouseProc(int code, WPARAM message, LPARAM data);
    void Hand(const WheelTurn& turn);

    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    HANDLE m_ready = nullptr; // set once the thread's hook is in place, or refused
    bool m_hooked = false;
    // A ring of turns handed over and not yet taken; the callback never
    // allocates or waits for more than the copy. When it is full, later
    // turns are dropped until the engine takes some.
    static constexpr std::size_t kRing = 256;
    std::array<WheelTurn, kRing> m_turns{};
    std::size_t m_first = 0;
    std::size_t m_count = 0;
    CRITICAL_SECTION m_lock;
};

} // namespace loopdeck
