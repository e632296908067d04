// The services on Win32: the asynchronous key state, the cursor, synthesised
// input through SendInput, the multimedia clock, the timers
// of one window and MessageBeep; fine timing raises the system timer
// resolution to 1 ms and runs the shortest timers, and those armed for a
// moment, on a timer queue, and a thread watches for the input that a
// requested tick waits for.
#pragma once

#include <windows.h>

#include <atomic>

#include "platform/services.h"
#include "platform/win32/owned_handle.h"
#include "platform/win32/input_hook.h"

namespace loopdeck {

class Win32Services : public IServices {
public:
    explicit Win32Services(HWND timerWindow = nullptr) : m_window(timerWindow) {}
    ~Win32Services() override;
    Win32Services(const Win32Services&) = delete;
    Win32Services& operator=(const Win32Services&) = delete;
    void SetTimerWindow(HWND window);

    std::uint16_t KeyState(KeyCode code) override;
    Point CursorPos() override;
    void MoveCursor(Point at) override;
    // The sends go through SendInput, which answers how many events the
    // system took: fewer than given while input is blocked. Input that User
    // Interface Privilege Isolation keeps from a window of higher integrity
    // is dropped without a word, the count and GetLastError included.
    bool SendMouseButton(std::uint32_t buttonFlag, Point at) override;
    bool SendMouseMove(Point to) override;
    // SendInput at the place, absolute over the virtual desktop, with the
    // wheel's amount as given; the input carries kLoopdeckInputMarker.
    bool SendMouseWheel(bool horizontal, std::int32_t amount, Point at) override;
    // The low-level hooks' thread runs only while watching.
    void WatchInputEvents(bool on) override;
    bool TakeWheelTurn(WheelTurn& turn) override;
    // The hook thread's keyboard and button events, with their own times.
    bool TakeKeyEvent(KeyEvent& event) override { return m_hook.TakeKeyEvent(event); }
    bool InputSinceLastCheck() override;
    // Windows tells of input only when asked (GetLastInputInfo), so while a
    // request stands a watch thread asks every kInputWatchMs and posts the
    // tick once the answer has changed since InputSinceLastCheck last looked.
    void TickOnInput(unsigned id, bool on) override;
    bool SendKeyDown(KeyCode code) override;
    bool SendKeyUp(KeyCode code) override;

    // What the sends call in SendInput's place: tests put a stand-in here
    // that takes fewer events than it is given.
    using SendInputFn = UINT(WINAPI*)(UINT count, LPINPUT inputs, int size);
    void SetSendInput(SendInputFn sendInput) { m_sendInput = sendInput; }
    std::uint32_t TickCount() override;
    void StartTimer(unsigned id, std::uint32_t intervalMs) override;
    void StartTimerAt(unsigned id, std::uint32_t dueTick) override;
    void StopTimer(unsigned id) override;
    void PlayBeep(Beep kind) override;
    void PauseBetweenPolls() override;
    void SetFineTiming(bool on) override;

    // A pixel's place on the 0 to 65535 scale of an absolute mouse move over
    // the virtual screen whose left or top edge is `origin` and whose width or
    // height is `size` pixels: the middle of the values that stand for it.
    static LONG NormalizedCoordinate(int pixel, int origin, int size);

    // Whether a timer of this interval goes to the timer queue rather than to
    // the window: only while fine timing is on, and only from 1 ms to below
    // the shortest interval that a window timer keeps (USER_TIMER_MINIMUM).
    static bool UsesTimerQueue(bool fineTiming, std::uint32_t intervalMs);

    // Waits on the calling thread until the clock (TickCount) reads `dueTick`
    // or later: a sleep while two milliseconds or more remain, since a sleep
    // ends up to a millisecond after it was asked to, then a spin through
    // the last millisecond, at most kPreciseWaitSpan in all after a timer
    // armed by EarlyArmMs. Returns at once when the clock has reached it.
    static void WaitForTick(std::uint32_t dueTick);

    // How often a standing TickOnInput request asks whether input came: well
    // inside the 100 ms between a click and a hotkey tapped after it, and no
    // shorter than the idle tick's busy pace, which takes over at the tick.
    static constexpr DWORD kInputWatchMs = 50;

    // True while a pause between two polls answers sent messages and paints:
    // whatever reaches a window procedure then arrived in the middle of an
    // engine call and must not run the engine again.
    bool IsPausing() const { return m_pausing; }

    // A posted message that the pauses dispatch as well (0 for none), for a
    // message whose handler never touches the engine.
    void SetMessageForPauses(UINT message) { m_pauseMessage = message; }

private:
    static void CALLBACK PostTimerTick(PVOID context, BOOLEAN fired);
    void StopQueueTimer();
    // Arms the one queue timer for `id` (its first tick after firstMs, then
    // every periodMs; atMoment: the first waits for dueTick), unless another
    // id holds it or the queue refuses: false, and nothing is armed.
    bool StartQueueTimer(unsigned id, DWORD firstMs, DWORD periodMs, bool atMoment,
                         std::uint32_t dueTick);
    static DWORD WINAPI WatchForInput(LPVOID context);
    bool InputPending() const;
    void EndInputWatch();
    // One event through m_sendInput: true when the system took it.
    bool Send(INPUT& input);

    HWND m_window;
    SendInputFn m_sendInput = &::SendInput;
    bool m_pausing = false;
    UINT m_pauseMessage = 0;
    bool m_fineTiming = false;
    bool m_throttlingOptOutTried = false;
    std::atomic<DWORD> m_lastInputTime{0}; // GetLastInputInfo's time at the last check
    // The watch: its thread (started at the first request), the event that
    // wakes it when a request is made or the services end, the timer whose
    // tick the standing request is for (0 for none) and the window it goes to.
    OwnedHandle m_watchWake;
    OwnedHandle m_watchThread;
    std::atomic<unsigned> m_inputTickId{0};
    std::atomic<HWND> m_inputTickWindow{nullptr};
    std::atomic<bool> m_watchEnding{false};
    CInputHookThread m_hook;
    QueueTimer m_queueTimer; // at most one: the engine keeps one short timer at a time
    UINT_PTR m_queueTimerId = 0;
    // Set while the queue timer's first tick waits, on the queue's thread,
    // for the clock to read m_queueDue (a timer armed by StartTimerAt).
    std::atomic<bool> m_queueAtMoment{false};
    std::atomic<std::uint32_t> m_queueDue{0};
};

} // namespace loopdeck
