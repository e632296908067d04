// A scripted stand-in for the operating system, for driving the engine in
// tests exactly as the dialog's timers would.
//
// Keys: every code has a down state and a "pressed since the last query" bit,
// as the asynchronous key state has, so a key tapped between two queries reads
// down exactly once. Synthesised key and button input changes the same state,
// as it does on Windows, so a playback that holds its own trigger keys is seen.
//
// Time: a virtual clock. Each key-state query costs one microsecond, so a
// sweep of 228 codes takes about a quarter of a millisecond and busy waits
// (ResetKeySlots, the key capture) let time pass. GetTickCount is the clock in
// milliseconds plus a settable base, in 32 bits, so it wraps.
//
// Timers fire only inside Advance() or FireTimer(). Actions scheduled with
// At() run as soon as the clock passes their time, also in the middle of a
// busy wait: that is how a test releases a key while the engine waits for it.
// Such an action may change key state, the cursor and the clock, but a tick
// delivered while the engine is still in one (from an action, or a hook of
// WhenLogged) fails the test: the real window never re-enters the engine.
//
// A busy wait whose script never lets the keys come up fails the test after
// kHangLimitMs of virtual time and then reports every key up, so the engine
// returns instead of hanging the test run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/macro_engine.h"
#include "platform/services.h"

namespace loopdeck::testing {

class FakePlatform final : public IServices, public ISettingsHost {
public:
    static constexpr std::uint64_t kHangLimitMs = 10'000;

    FakePlatform();

    // The engine whose OnTimer the timers call.
    void Attach(CMacroEngine* engine) { m_engine = engine; }
    // Called after each tick that reached the engine, as a window's timer
    // handler goes on after the engine's tick (the list follows it).
    void SetAfterTick(std::function<void()> afterTick) { m_afterTick = std::move(afterTick); }

    // --- script: keys, cursor, clock -----------------------------------------
    void Press(KeyCode code);
    void Release(KeyCode code);
    // Down and up again before the next query: only the sticky bit reads it.
    void Tap(KeyCode code);
    bool IsDown(KeyCode code) const { return m_keys[code].down; }
    void SetCursor(Point at) { m_cursor = at; }
    // The wheel turns by `amount` where the cursor stands, now; `ours` marks
    // it as Loopdeck's own. Seen only while the engine watches input events,
    // as a hook sees it only while installed.
    void TurnWheel(std::int32_t amount, bool horizontal = false, bool ours = false);
    bool WatchingInputEvents() const { return m_watching; }
    // While on, and while the engine watches input events, every press,
    // release and tap of the script is also seen as an event, with the
    // clock's time then (TakeKeyEvent), as a hook sees it. Off by default:
    // a platform whose hooks see nothing. With `lagMs`, each is handed over
    // that long after it happened (its time is the clock's then less lagMs),
    // as under Wine, where a hook hears of a key when a window has taken it.
    void SeeKeyEvents(bool on, std::uint32_t lagMs = 0) {
        m_seeKeyEvents = on;
        m_keyEventLag = lagMs;
    }
    Point Cursor() const { return m_cursor; }

    // The tick count now reads `ms` (the virtual clock itself does not jump).
    void SetTickCount(std::uint32_t ms);
    std::uint32_t Now() const { return m_tickBase + static_cast<std::uint32_t>(m_us / 1000); }
    // Virtual time since construction, in microseconds.
    std::uint64_t ElapsedMicros() const { return m_us; }

    // Runs `action` once `delayMs` of virtual time have passed.
    void At(std::uint64_t delayMs, std::function<void()> action);
    // The same in microseconds: in the middle of a sweep, for instance.
    void AtMicros(std::uint64_t delayUs, std::function<void()> action);

    // --- timers ------------------------------------------------------------
    bool TimerRunning(unsigned id) const { return m_timers.count(id) != 0; }
    std::uint32_t TimerInterval(unsigned id) const;
    // When the running timer `id` ticks next, in ElapsedMicros' terms.
    std::uint64_t TimerDueMicros(unsigned id) const { return m_timers.at(id).dueUs; }
    std::vector<unsigned> RunningTimers() const;
    // Lets `ms` of virtual time pass, firing due timers and actions in time order.
    void Advance(std::uint64_t ms);
    // Lets `ms` of virtual time pass while the thread is busy elsewhere: due
    // actions run, but no timer fires; a timer that fell due meanwhile fires
    // late, at the next Advance() or FireNext().
    void Stall(std::uint64_t ms);
    // Delivers one tick of `id` now, whether or not it runs, as a queued
    // WM_TIMER would.
    void FireTimer(unsigned id);
    // Advances to the next due timer and fires it; false if none runs.
    bool FireNext(unsigned* firedId = nullptr);

    // --- outputs -----------------------------------------------------------
    // Every synthesised event, cursor move, beep, timer change and settings
    // change, in order, as short texts:
    //   "key 65 down", "key 65 up", "cursor 10,20", "mouse 0x2 10,20",
    //   "move 10,20" (the pointer moved as input, SendMouseMove),
    //   "wheel -120 10,20" / "hwheel 15 10,20" (SendMouseWheel),
    //   "beep ok" / "beep error" / "beep question",
    //   "start 50 500", "stop 110", "settings on" / "settings off".
    //   A timer started again while it runs, with another interval, changes
    //   its pace rather than a mode: it is logged in PaceLog() as
    //   "pace 50 50", so that the logs of the transitions stay as they are.
    const std::vector<std::string>& Log() const { return m_log; }
    const std::vector<std::string>& PaceLog() const { return m_paceLog; }
    void ClearLog() {
        m_log.clear();
        m_paceLog.clear();
    }
    // Adds "note <text>" to the log: a test's own marker between the engine's
    // entries, for instance at the moment a scripted key comes up.
    void Note(const std::string& text) { Record("note " + text); }
    // Runs `action` once, right after `entry` is next logged: a way to act in
    // the middle of an engine step, for instance to hold a key down across the
    // wait that follows a beep.
    void WhenLogged(std::string entry, std::function<void()> action);
    // Only the entries that begin with one of the prefixes.
    std::vector<std::string> LogOf(std::initializer_list<const char*> prefixes) const;
    bool SettingsEnabled() const { return m_settingsEnabled; }
    // Codes whose last synthesised event was a press (playback left them down).
    std::vector<KeyCode> SynthesisedDown() const;
    std::uint64_t KeyQueries() const { return m_queries; }
    // Every key-state query since construction.
    std::uint64_t AllKeyQueries() const { return m_allQueries; }
    // Timer ticks delivered to the engine since construction.
    std::uint64_t TicksDelivered() const { return m_ticksDelivered; }
    bool HangDetected() const { return m_hangDetected; }

    // --- failures -----------------------------------------------------------
    // The `calls`-th service call from now (1 = the next) throws std::bad_alloc
    // instead of doing its work, as a failed allocation inside a tick would
    // end the tick; 0 takes a pending failure back.
    void FailAfterCalls(std::uint64_t calls) { m_failCountdown = calls; }
    bool FailurePending() const { return m_failCountdown != 0; }
    // The system refuses `count` sends (keys, buttons, moves), from the
    // `first`-th from now on (1 = the next): each answers false, changes no
    // key state and is logged as "refused " and what it would have logged.
    void RefuseSends(std::uint64_t first, std::uint64_t count = 1) {
        m_refuseFrom = m_sends + first;
        m_refuseUntil = m_refuseFrom + count;
    }

    // --- IServices -----------------------------------------------------------
    std::uint16_t KeyState(KeyCode code) override;
    Point CursorPos() override {
        MaybeFail();
        return m_cursor;
    }
    void MoveCursor(Point at) override;
    bool SendMouseButton(std::uint32_t buttonFlag, Point at) override;
    bool SendMouseMove(Point to) override;
    bool SendMouseWheel(bool horizontal, std::int32_t amount, Point at) override;
    // Logs "watch on" or "watch off" in WatchLog; a request that does not
    // pair with the one before it fails the test.
    void WatchInputEvents(bool on) override;
    bool TakeWheelTurn(WheelTurn& turn) override;
    bool TakeKeyEvent(KeyEvent& event) override;
    const std::vector<std::string>& WatchLog() const { return m_watchLog; }
    // True after any press, release or tap of the script and any synthesised
    // key or button event since the last call; a cursor the script sets, and
    // a synthesised move, do not count (raw motion is not watched on X11).
    bool InputSinceLastCheck() override;
    std::uint64_t InputChecks() const { return m_inputChecks; }
    // A tick asked for at input comes only after DeliverInputTicks(true), as
    // on X11 (Windows makes none): at the first input the script gives or
    // playback sends after the request, once every action due at that moment
    // has run, in Advance(), unlogged. InputTickAsked() is the id asked for,
    // or 0.
    void TickOnInput(unsigned id, bool on) override;
    void DeliverInputTicks(bool on) { m_deliverInputTicks = on; }
    unsigned InputTickAsked() const { return m_inputTickAsked; }
    bool SendKeyDown(KeyCode code) override { return SendKey(code, false); }
    bool SendKeyUp(KeyCode code) override { return SendKey(code, true); }
    std::uint32_t TickCount() override;
    void StartTimer(unsigned id, std::uint32_t intervalMs) override;
    // The fake clock has no part of a millisecond and its timers are never
    // late: the same as StartTimer with the milliseconds left until `dueTick`
    // (0 when it has passed), logged as such.
    void StartTimerAt(unsigned id, std::uint32_t dueTick) override;
    void StopTimer(unsigned id) override;
    void PlayBeep(Beep kind) override;
    // Logs "timing fine" or "timing coarse" in a log of its own (TimingLog),
    // so that the exact logs of input and timers above stay as they are; a
    // request that does not pair with the one before it (fine twice, or coarse
    // without fine) fails the test.
    void SetFineTiming(bool on) override;
    bool FineTiming() const { return m_fineTiming; }
    const std::vector<std::string>& TimingLog() const { return m_timingLog; }
    // Lets kPauseMs of virtual time pass, running due actions but firing no
    // timer, as a wait that answers only sent messages and painting would.
    void PauseBetweenPolls() override;
    static constexpr std::uint64_t kPauseMs = 2;
    std::uint64_t Pauses() const { return m_pauses; }
    // Runs at the end of every pause, as a front end's own pause would run
    // its event loop there; it may throw to abandon the wait.
    void SetPauseHook(std::function<void()> hook) { m_pauseHook = std::move(hook); }

    // --- ISettingsHost -----------------------------------------------------------
    void EnableSettings(bool enable) override;

private:
    bool SendKey(KeyCode code, bool release);
    // Counts a send; false, with `entry` logged as refused, when RefuseSends
    // named it (the caller logs a send taken).
    bool TakeSend(const std::string& entry);
    // Input arrived: the script's or a synthesised key or button event.
    void NoteInput();
    struct Key {
        bool down = false;
        bool sticky = false;
        bool synthDown = false;
    };
    struct Timer {
        std::uint32_t interval = 0;
        std::uint64_t dueUs = 0;
    };
    struct Action {
        std::uint64_t dueUs;
        std::uint64_t order;
        std::function<void()> run;
    };

    void RunDueActions();
    void Dispatch(unsigned id);
    void MaybeFail();
    void Record(std::string entry);

    CMacroEngine* m_engine = nullptr;
    Key m_keys[256];
    Point m_cursor{};
    std::uint64_t m_us = 0;
    std::uint32_t m_tickBase = 0;
    std::map<unsigned, Timer> m_timers;
    std::vector<Action> m_actions;
    std::uint64_t m_actionOrder = 0;
    std::uint64_t m_nextActionUs = UINT64_MAX; // the earliest due action
    std::vector<std::string> m_log;
    std::vector<std::string> m_paceLog;
    bool m_settingsEnabled = true;
    bool m_fineTiming = false;
    std::vector<std::string> m_timingLog;
    std::uint64_t m_queries = 0;
    bool m_hangDetected = false;
    std::uint64_t m_pauses = 0;
    std::uint64_t m_allQueries = 0;
    std::uint64_t m_ticksDelivered = 0;
    int m_dispatchDepth = 0;
    std::uint64_t m_failCountdown = 0;
    std::uint64_t m_sends = 0; // sends so far, refused ones included
    std::uint64_t m_refuseFrom = 0, m_refuseUntil = 0; // the sends refused: [from, until)
    bool m_inputSince = false;
    bool m_deliverInputTicks = false;
    unsigned m_inputTickAsked = 0;
    unsigned m_inputTickDue = 0; // the id of an input tick to deliver now
    std::uint64_t m_inputChecks = 0;
    bool m_inActions = false;
    std::vector<std::pair<std::string, std::function<void()>>> m_whenLogged;
    std::function<void()> m_pauseHook;
    std::function<void()> m_afterTick;
    bool m_watching = false;
    std::vector<std::string> m_watchLog;
    std::vector<WheelTurn> m_wheelTurns; // seen, not yet taken
    bool m_seeKeyEvents = false;
    std::uint32_t m_keyEventLag = 0;
    std::vector<KeyEvent> m_keyEvents; // seen, not yet taken
    void SeeKeyEvent(KeyCode code, bool down);
};

} // namespace loopdeck::testing
