// The services' timers: window timers on the dialog, and while fine timing
// is on, the shortest ones and those armed for a moment on a timer queue
// whose ticks are posted to the dialog as a window timer's would be.
#include "platform/win32/win32_services.h"

#include <mmsystem.h>

#include <chrono>

#include "platform/early_arm.h"

namespace loopdeck {

bool Win32Services::UsesTimerQueue(bool fineTiming, std::uint32_t intervalMs) {
    // 0 stays a window timer: it asks for the next tick after the others have
    // had theirs, and a queue timer's posted ticks would come before every
    // window timer's, the stop test's included.
    return fineTiming && intervalMs > 0 && intervalMs < USER_TIMER_MINIMUM;
}

void Win32Services::WaitForTick(std::uint32_t dueTick) {
    for (;;) {
        const auto left = static_cast<std::int32_t>(dueTick - ::timeGetTime());
        if (left <= 0)
            return;
        if (left >= 2)
            ::Sleep(static_cast<DWORD>(left - 1));
        else
            YieldProcessor(); // a Sleep(0) may lose the processor for a whole time slice
    }
}

// Runs on the timer queue's own thread: the tick reaches the engine on the
// window's thread, as a window timer's would (lParam 0: no timer procedure).
// The first tick of a timer armed for a moment waits for it here, so that
// the window's thread never waits; a stop meanwhile waits for this call.
void CALLBACK Win32Services::PostTimerTick(PVOID context, BOOLEAN /*fired*/) {
    auto* self = static_cast<Win32Services*>(context);
    if (self->m_queueAtMoment.exchange(false))
        WaitForTick(self->m_queueDue.load());
    ::PostMessageW(self->m_window, WM_TIMER, self->m_queueTimerId, 0);
}

void Win32Services::StopQueueTimer() {
    if (!m_queueTimer)
        return;
    // Waits for a callback that is running, so none posts after this returns.
    // A tick posted just before stays queued; the engine's ticks are made to
    // take an early or stray tick in their stride.
    m_queueTimer.Delete();
    m_queueTimerId = 0;
    m_queueAtMoment.store(false);
}

void Win32Services::StartTimer(unsigned id, std::uint32_t intervalMs) {
    if (m_queueTimerId == id)
        StopQueueTimer();
    // SetTimer raises any interval below USER_TIMER_MINIMUM (10 ms) to it, so
    // the play timer's short waits go to a timer queue, which keeps to the
    // raised resolution. After its first tick it repeats every 10 ms, as the
    // window timer would: posted ticks cannot then crowd out the others.
    if (UsesTimerQueue(m_fineTiming, intervalMs) &&
        StartQueueTimer(id, intervalMs, USER_TIMER_MINIMUM, false, 0))
        return;
    ::SetTimer(m_window, id, intervalMs, nullptr);
}

bool Win32Services::StartQueueTimer(unsigned id, DWORD firstMs, DWORD periodMs, bool atMoment,
                                    std::uint32_t dueTick) {
    if (m_queueTimer)
        return false; // another id has it: that one keeps the queue
    ::KillTimer(m_window, id);
    m_queueTimerId = id;
    m_queueDue.store(dueTick);
    m_queueAtMoment.store(atMoment);
    if (m_queueTimer.Create(&Win32Services::PostTimerTick, this, firstMs, periodMs,
                            WT_EXECUTEINTIMERTHREAD))
        return true;
    m_queueTimerId = 0;
    m_queueAtMoment.store(false);
    return false;
}

// A timer counts whole milliseconds from when it is armed, part-way through
// a millisecond of the clock, and wakes its thread late by the scheduler's
// delay; so while fine timing is on, the timer is armed on the queue a
// little early and its first tick waits out the rest on the queue's thread
// (PostTimerTick). Later ticks come every `ahead` milliseconds, as
// StartTimer's would, and at least USER_TIMER_MINIMUM apart.
void Win32Services::StartTimerAt(unsigned id, std::uint32_t dueTick) {
    const auto ahead = static_cast<std::int32_t>(dueTick - TickCount());
    const std::uint32_t intervalMs = ahead > 0 ? static_cast<std::uint32_t>(ahead) : 0;
    if (m_queueTimerId == id)
        StopQueueTimer();
    // A moment already reached ticks as a window timer of 0 does: after the
    // other timers have had their ticks (see UsesTimerQueue).
    if (m_fineTiming && intervalMs > 0 &&
        StartQueueTimer(id, EarlyArmMs(std::chrono::milliseconds(intervalMs)),
                        intervalMs > USER_TIMER_MINIMUM ? intervalMs : USER_TIMER_MINIMUM, true,
                        dueTick))
        return;
    StartTimer(id, intervalMs);
}

void Win32Services::StopTimer(unsigned id) {
    if (m_queueTimerId == id)
        StopQueueTimer();
    ::KillTimer(m_window, id);
}

} // namespace loopdeck
