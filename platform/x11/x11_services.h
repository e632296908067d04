// The services on X11: key state from XInput 2 raw events, synthesised input
// through XTest, a monotonic millisecond clock and freedesktop event sounds.
// Key codes stay Windows virtual-key codes at this edge, so worksheets are the
// same on both systems; one table maps them to X keysyms.
//
// Timers run on the front end's event loop: the front end hands in how to
// start and stop one, and calls the engine's OnTimer when one fires.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/services.h"

namespace loopdeck {

class X11Services final : public IServices {
public:
    using TimerStart = std::function<void(unsigned id, std::uint32_t intervalMs)>;
    using TimerStop = std::function<void(unsigned id)>;
    // Arms a timer whose first tick comes at a moment of the steady clock,
    // and the later ones at the interval (StartTimerAt).
    using TimerStartAt = std::function<void(unsigned id, std::chrono::steady_clock::time_point moment,
                                            std::uint32_t intervalMs)>;

    // Connects to the display (null: $DISPLAY) and checks that this session
    // can watch and synthesise input: XInput 2.1 and XTest present and not a
    // Wayland session. Returns null with a message for the user otherwise.
    static std::unique_ptr<X11Services> Open(const char* displayName, std::string& error);
    ~X11Services() override;

    // Ends the program when the X server goes away: the first connection of
    // these services to notice calls `onLost` with a message for the user, on
    // whichever thread noticed (post it to the main loop, which ends the
    // program there). Call it at start, before Open. Without a handler the
    // message goes to stderr and the process exits with status 1 at once.
    // After the loss every service does nothing and every key reads up.
    using ConnectionLost = std::function<void(const std::string& message)>;
    static void SetConnectionLostHandler(ConnectionLost onLost);

    // Without `startAt`, StartTimerAt arms `start` with the interval left.
    void SetTimerBackend(TimerStart start, TimerStop stop, TimerStartAt startAt = {});

    // What PauseBetweenPolls does: the front end's own pause, which keeps its
    // event loop going during the engine's waits. Without one the thread
    // sleeps for 2 ms.
    using Pause = std::function<void()>;
    void SetPauseBackend(Pause pause);

    // How a tick asked for with TickOnInput is delivered: called on the
    // input thread with the timer's id, it hands the tick to the thread that
    // runs the engine (a queued call on its event loop). Without one no such
    // tick comes. Set it before the engine starts and clear it after.
    using InputTick = std::function<void(unsigned id)>;
    void SetInputTickBackend(InputTick tick);

    // Called with every beep: its kind, the event sound asked for, and whether
    // a sound played (false: the X bell rang instead, named after the event).
    using BeepHook = std::function<void(Beep kind, const char* eventId, bool sounded)>;
    void SetBeepHook(BeepHook hook);

    // Releases every key and button that synthesis holds down, through the
    // connection that the latest Open kept for it, with write(2) alone:
    // safe in a signal handler and after any failure (last_resort.h). Each
    // press is released once, however often this runs.
    static void ReleaseHeldInputNow() noexcept;

    // For tests, which wait on these instead of sleeping: raw input events
    // taken in so far, and how often the key table was built from the keymap.
    std::uint64_t InputEventsSeen() const;
    std::uint64_t KeymapResolutions() const;

    std::uint16_t KeyState(KeyCode code) override;
    Point CursorPos() override;
    void MoveCursor(Point at) override;
    // A send whose XTest request fails, or that finds the connection broken,
    // ends as the loss of the display does (SetConnectionLostHandler) and
    // answers false.
    bool SendMouseButton(std::uint32_t buttonFlag, Point at) override;
    // XTest's motion is input already: a button held down drags.
    bool SendMouseMove(Point to) override;
    // Buttons 4 and 5 (up, down), 6 and 7 (left, right), a press and a
    // release for each whole notch.
    bool SendMouseWheel(bool horizontal, std::int32_t amount, Point at) override;
    // Raw presses of buttons 4 to 7 are the wheel, a notch each; the scroll
    // valuators that the server reports beside them would count each turn
    // twice, and are not looked at.
    void WatchInputEvents(bool on) override;
    bool TakeWheelTurn(WheelTurn& turn) override;
    // The raw key and button events with the server's time stamps, as the
    // latch kept them while watching.
    bool TakeKeyEvent(KeyEvent& event) override;
    bool InputSinceLastCheck() override;
    void TickOnInput(unsigned id, bool on) override;
    bool SendKeyDown(KeyCode code) override { return SendKey(code, false); }
    bool SendKeyUp(KeyCode code) override { return SendKey(code, true); }
    std::uint32_t TickCount() override;
    void StartTimer(unsigned id, std::uint32_t intervalMs) override;
    void StartTimerAt(unsigned id, std::uint32_t dueTick) override;
    void StopTimer(unsigned id) override;
    void PlayBeep(Beep kind) override;
    void PauseBetweenPolls() override;
    // The front end's timers are precise already and the clock counts whole
    // milliseconds: there is no coarser mode to leave.
    void SetFineTiming(bool) override {}

private:
    X11Services();
    bool SendKey(KeyCode code, bool release);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::uint64_t m_eventsAtLastCheck = 0;
};

} // namespace loopdeck
