// The narrow seam between the macro engine and the operating system.
//
// The engine polls keys, reads and moves the cursor, synthesises key,
// mouse-button, pointer and wheel input and learns whether the system took
// it, takes the wheel's turns, reads a
// millisecond clock, runs three timers and beeps, and it does all of that
// through this interface only. Everything here is in
// the engine's own terms: key codes are Windows virtual-key codes in a byte,
// positions are screen pixels, times are unsigned 32-bit milliseconds.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace loopdeck {

using KeyCode = std::uint8_t; // 0 = no key; 1, 2 and 4 are the left, right and middle buttons

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Mouse-button flags, with the values of MOUSEEVENTF_LEFTDOWN .. MOUSEEVENTF_MIDDLEUP.
enum MouseButtonFlag : std::uint32_t {
    kMouseLeftDown = 0x0002,
    kMouseLeftUp = 0x0004,
    kMouseRightDown = 0x0008,
    kMouseRightUp = 0x0010,
    kMouseMiddleDown = 0x0020,
    kMouseMiddleUp = 0x0040,
};

constexpr KeyCode kLeftButton = 1;
constexpr KeyCode kRightButton = 2;
constexpr KeyCode kMiddleButton = 4;

constexpr bool IsMouseButton(KeyCode code) {
    return code == kLeftButton || code == kRightButton || code == kMiddleButton;
}

// The one mapping between the mouse buttons' key codes and their flags: the
// flag that presses or releases the button of `code` (one of 1, 2 and 4).
constexpr std::uint32_t ButtonFlag(KeyCode code, bool down) {
    switch (code) {
    case kLeftButton:
        return down ? kMouseLeftDown : kMouseLeftUp;
    case kRightButton:
        return down ? kMouseRightDown : kMouseRightUp;
    default:
        return down ? kMouseMiddleDown : kMouseMiddleUp;
    }
}

// The key code of the button that a flag presses or releases; 0 for any
// other value.
constexpr KeyCode ButtonOfFlag(std::uint32_t buttonFlag) {
    for (const KeyCode code : {kLeftButton, kRightButton, kMiddleButton}) {
        if (buttonFlag == ButtonFlag(code, true) || buttonFlag == ButtonFlag(code, false))
            return code;
    }
    return 0;
}

// One turn of a mouse wheel, as the platform saw it.
struct WheelTurn {
    bool horizontal = false; // the wheel tilted sideways
    // 120 a notch, as Windows gives it: positive away from the user, or to
    // the right. A high-resolution wheel turns by less.
    std::int32_t amount = 0;
    Point at;                // where the pointer stood
    std::uint32_t tick = 0;  // when, on TickCount's clock
    // The turn carries Loopdeck's own marker: its own playback sent it.
    bool ours = false;
};

// One press or release of a key or mouse button, as the platform saw it
// happen while watching input events.
struct KeyEvent {
    KeyCode code = 0;
    bool down = false;
    std::uint32_t tick = 0; // when it happened, on TickCount's clock
};

// Beep kinds, with the values of MB_OK, MB_ICONERROR and MB_ICONQUESTION.
enum class Beep : std::uint32_t {
    Ok = 0x00,
    IconError = 0x10,
    IconQuestion = 0x20,
};

class IServices {
public:
    virtual ~IServices() = default;

    // State of a key code (1 to 228): any non-zero value means down, including
    // a key that was pressed and let go since the last query; only 0 means up.
    virtual std::uint16_t KeyState(KeyCode code) = 0;

    // The cursor's position in screen pixels.
    virtual Point CursorPos() = 0;

    // Places the cursor; it stands there before the button event that follows.
    virtual void MoveCursor(Point at) = 0;

    // The sends below answer whether the system took the event: false when
    // it refused it (Windows takes fewer events than it was given while
    // another program blocks input) or cannot take input any more (X11: the
    // display is gone). A send that has nothing to do (a code with no key to
    // send it on) counts as taken. Input that the system takes and then
    // drops unseen (Windows, into a window that runs as administrator)
    // counts as taken: nothing tells of it.

    // One press or release of a mouse button where the cursor stands. The point
    // is passed on as the event's coordinates but moves nothing (no move or
    // absolute flag is ever set).
    virtual bool SendMouseButton(std::uint32_t buttonFlag, Point at) = 0;

    // Moves the pointer as a hand on the mouse would: the window under it
    // receives the move as input, with the buttons that are down, so that a
    // button held there drags.
    virtual bool SendMouseMove(Point to) = 0;

    // Turns the wheel by `amount` (120 a notch; see WheelTurn) with the
    // pointer at `at`, as input for the window there, carrying Loopdeck's
    // marker. A platform that turns only in whole notches keeps what is
    // less than one until later turns make it whole.
    virtual bool SendMouseWheel(bool horizontal, std::int32_t amount, Point at) = 0;

    // While on, the platform watches the mouse's events as they happen, for
    // what the key state cannot show (the wheel): it is on only while a
    // macro is defined or recorded, and costs nothing otherwise. Calls come
    // in pairs, on first.
    virtual void WatchInputEvents(bool on) = 0;
    // The oldest wheel turn seen while watching and not yet taken; false
    // when there is none. Turns seen before the watch began are never given.
    virtual bool TakeWheelTurn(WheelTurn& turn) = 0;
    // The oldest key or button event seen while watching and not yet taken,
    // with the time it happened; false when there is none. A platform that
    // cannot see them (or not this one: a remote session) gives none, and
    // the engine takes the time of the tick that found the change in the
    // key state. Input that carries Loopdeck's own marker is not given.
    virtual bool TakeKeyEvent(KeyEvent& event) = 0;

    // One key press, or one key release, for the focused window, scan code 0.
    virtual bool SendKeyDown(KeyCode code) = 0;
    virtual bool SendKeyUp(KeyCode code) = 0;

    // True when any keyboard or mouse input, the user's or synthesised,
    // reached the system since the last call. Cheap: the idle tick asks it at
    // every tick to decide how soon it looks at the keys again.
    virtual bool InputSinceLastCheck() = 0;

    // With `on`, asks for one tick of timer `id` as soon as input that
    // InputSinceLastCheck reports arrives, delivered as the timers' ticks
    // are, whether or not a timer of that id runs; without, takes the request
    // back. One request brings at most one tick; asking again while a request
    // stands changes nothing. A platform that learns of input only by asking
    // for it may ignore the request: the next tick of a timer finds the input.
    virtual void TickOnInput(unsigned id, bool on) = 0;

    // Milliseconds; differences wrap modulo 2^32.
    virtual std::uint32_t TickCount() = 0;

    // Arms (or re-arms) the timer with this id; its ticks reach the engine's
    // OnTimer once per interval until the id is stopped.
    virtual void StartTimer(unsigned id, std::uint32_t intervalMs) = 0;

    // Arms the timer as StartTimer does with the interval left until the
    // clock (TickCount) reads `dueTick`, but its first tick comes as near the
    // start of that millisecond as the platform can make it, and never
    // before: an interval counted from the call would add the part of a
    // millisecond the clock had already run, and the system timer's own
    // lateness. A `dueTick` already reached ticks as soon as it can. At most
    // 2^31 - 1 ms ahead.
    virtual void StartTimerAt(unsigned id, std::uint32_t dueTick) = 0;

    // No further ticks for the id; stopping a timer that is not running is harmless.
    virtual void StopTimer(unsigned id) = 0;

    virtual void PlayBeep(Beep kind) = 0;

    // The engine needs fine timing (on) while it records or plays, and none
    // (off) otherwise: the clock and the timers should then keep to the
    // millisecond where the platform can, at some cost in power. Calls come in
    // pairs, on first and off last, the way out of every mode included.
    virtual void SetFineTiming(bool on) = 0;

    // Called between two polls of a wait for every key to be up (start-up,
    // the hotkey capture, the end of a playback or a definition). Gives the
    // processor up for a few milliseconds; the key state's pressed-since bit
    // keeps a quick tap for the next poll. The thread goes on answering sent
    // messages and painting, but no input, timer or command reaches the
    // engine meanwhile, so nothing re-enters it during the wait.
    virtual void PauseBetweenPolls() = 0;
};

} // namespace loopdeck
