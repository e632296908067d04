// The macro engine: key-state scanner, macro store, mode control, recording
// and playback. It owns every macro, reaches the operating system only through
// IServices and its dialog only through ISettingsHost. All of its work runs in
// OnTimer and in the commands that the dialog forwards to it, on one thread.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/event_times.h"
#include "engine/macro.h"
#include "engine/path_thinner.h"
#include "platform/services.h"

namespace loopdeck {

// Window timers of the main dialog that drive the engine.
constexpr unsigned TIMER_IDLE = 50;
constexpr unsigned TIMER_RECORD = 100;
constexpr unsigned TIMER_PLAY = 110;
// No window timer: the tick that a platform delivers at the first input
// while the idle tick keeps its quiet pace (IServices::TickOnInput).
constexpr unsigned TIMER_INPUT = 60;

// The idle tick looks at the keys every kIdleIntervalMs while nothing
// happens, and every kIdleBusyIntervalMs from the first input it notices
// until kIdleBusyTicks of its busy ticks in a row (about a second) have
// found no input and no key in a slot. A hotkey pressed soon after other
// keys is then told apart from them: some tick falls between the last of
// them coming up and the hotkey going down. The stop test of a playback
// keeps kIdleIntervalMs.
constexpr std::uint32_t kIdleIntervalMs = 500;
constexpr std::uint32_t kIdleBusyIntervalMs = 50;
constexpr unsigned kIdleBusyTicks = 20;
constexpr std::uint32_t kRecordIntervalMs = 10;
constexpr std::uint32_t kPlayStartDelayMs = 50;
// A playback this far behind its timeline (the machine slept, say) moves the
// whole timeline to now rather than catching up in a burst.
constexpr std::uint32_t kPlayMaxLagMs = 1000;
// The longest wait the play timer is armed with. Windows lowers any longer
// window-timer interval to USER_TIMER_MAXIMUM (this value); a tick that comes
// before the next event is due only arms the timer again. It also keeps the
// play ticks less than 2^32 ms apart, so that the 32-bit tick difference
// between two of them is never ambiguous.
constexpr std::uint32_t kPlayMaxWaitMs = 0x7FFFFFFF;
// A macro played faster than recorded keeps each press and its release this
// far apart, or as far as they were recorded if that was closer: programs
// miss a key or a click that is up again too soon.
constexpr std::uint32_t kMinPressMs = 10;

constexpr KeyCode kDefaultSetupKey = 144; // Num Lock
constexpr KeyCode kDefaultCleanKey = 145; // Scroll Lock

// The sweep looks at key codes 1 to 228; higher codes are never seen.
constexpr KeyCode kLastSweptKey = 228;

// What the engine needs of its dialog: greying out the settings controls
// (the two hotkey edits, Save and Load) while a macro is defined or recorded.
class ISettingsHost {
public:
    virtual void EnableSettings(bool enable) = 0;

protected:
    ~ISettingsHost() = default;
};

class CMacroEngineTestAccess;

class CMacroEngine {
public:
    explicit CMacroEngine(IServices& services, ISettingsHost* host = nullptr);
    ~CMacroEngine();
    CMacroEngine(const CMacroEngine&) = delete;
    CMacroEngine& operator=(const CMacroEngine&) = delete;

    void SetSettingsHost(ISettingsHost* host) { m_host = host; }
    IServices& Services() { return m_services; }

    // --- lifecycle, as the window drives it -----------------------------------

    // Start-up: waits until no key is down, then starts TIMER_IDLE (mode Idle).
    void Start();
    // Dispatches one timer tick by id.
    void OnTimer(unsigned id);
    // Stops a playing macro as holding its trigger (or pressing the clean
    // key) stops it: what playback holds is released, the wait for every key
    // up, the beep, and the macro back at the tail of the store. Nothing
    // happens when none plays.
    void StopPlayback();
    // Clean and Load: stops everything, frees every macro, back to Idle.
    void ResetAll();
    // The window is going away: stops the timers, releases what playback holds
    // down and frees every macro. Starts nothing again.
    void Shutdown();
    // A failure escaped a command or a tick: stops the timers, releases what
    // playback holds down and goes on in Idle with every macro kept, the one
    // that was recorded or played back in the store. Needs no memory.
    void RecoverFromFailure() noexcept;
    // For a last-resort handler as the process ends after a failure that
    // nothing caught (a terminate handler, an unhandled-exception filter):
    // releases every key and button that playback holds down. Allocates
    // nothing and changes nothing else; safe to call more than once.
    void ReleaseKeysBeforeExit() noexcept;

    // --- a locked session -----------------------------------------------------

    // The desktop's session is locked (true) or unlocked again (false), as the
    // platform learns it. A locker's keyboard grab hides nothing from a
    // platform that reads input below it, so while locked the engine itself
    // ignores the keys: the recorder logs nothing, the hotkeys and triggers
    // do nothing, and a playing macro stops as its trigger would stop it, so
    // that it types nothing into the password field. A recording goes on
    // after the unlock as after a pick: the presses it logged get their
    // releases at the lock, and the time locked is no pause of the macro. The
    // unlock waits until every key is up and takes the key state afresh, so
    // that nothing typed at the lock is seen as a new press.
    void SetSessionLocked(bool locked);
    bool IsSessionLocked() const { return m_bSessionLocked; }
    // A window of Loopdeck's own that takes the keyboard (a question, a file
    // dialog, a properties dialog, the About box, a menu) opens or closes:
    // the engine holds still as at a locked session, so that no playing
    // macro types into it and no key typed there starts a definition or a
    // macro. `click` is the mouse button (1, 2 or 4) whose click opened the
    // window during a recording, taken out of the macro as a pick's click
    // is; 0 for none.
    void SetOwnWindowOpen(bool open, KeyCode click = 0);
    // The session is locked or a window of Loopdeck's own is open.
    bool IsHeld() const { return m_bLocked; }
    // Recording: ends it as the setup key would and stores the macro.
    // Defining: cancels the definition. Back to Idle; nothing otherwise.
    void FinishRecording();
    // Recording: throws the recording away as the clean key would (an
    // extended macro goes with it). Defining: cancels the definition.
    void CancelRecording();

    // --- hotkeys off -------------------------------------------------------------

    // Switches every hotkey off (false) until it is switched on again: the
    // triggers, the setup key and the clean key. A playing macro stops first
    // as its trigger would stop it (the wait for every key up, the beep); a
    // definition is cancelled; a recording ends as the setup key ends it.
    // Switched on, the keys are taken afresh without a wait: keys down then
    // join no combination until they have come up. Play once still works
    // while they are off, and so does its stop by the trigger or the clean
    // key. Loopdeck starts with them on.
    void SetHotkeysEnabled(bool enabled);
    bool HotkeysEnabled() const { return m_bHotkeysEnabled; }

    // --- the hotkey pick --------------------------------------------------------

    // BeginKeyPick stops TIMER_IDLE and releases the keys that playback holds
    // down, so the capture's wait for all keys up cannot hang on them.
    // CaptureKey waits for all keys up, calls prompt(true), returns the first
    // key or button to come up other than the left button and the button
    // that started the pick, whose presses it ignores, waits for all keys up
    // again and calls prompt(false). Esc is an answer like any other: the
    // caller takes it as "cancel". EndKeyPick clears the recorder's logged-press flags of
    // the slots that the capture emptied and resumes TIMER_IDLE, except in
    // Defining and Recording, where the record timer alone must run.
    // pickClick is the key code (1, 2 or 4) of the physical mouse button whose
    // click on a pick button started the pick, or 0 when the pick came from
    // the keyboard. In Recording, BeginKeyPick takes that click out of the
    // macro and logs the release of every other key whose press is in it, at
    // the last recorded cursor position; the time until EndKeyPick is left
    // out of the delay to the next event.
    void BeginKeyPick(KeyCode pickClick = 0);
    KeyCode CaptureKey(const std::function<void(bool prompting)>& prompt = {});
    void EndKeyPick();

    // --- the hotkeys --------------------------------------------------------------

    // --- what a recording keeps -------------------------------------------------

    // With moves on (the default), a recording keeps the pointer's path, also
    // with no button down, as thinned moves, and a drag as its press, its
    // path and its release; off, only a drag's path is kept, as further
    // presses of its button. Wheel turns are recorded either way. Takes
    // effect at the next recording.
    void SetRecordMoves(bool on) { m_bRecordMoves = on; }
    bool RecordsMoves() const { return m_bRecordMoves; }

    KeyCode SetupKey() const { return m_nSetupKey; }
    KeyCode CleanKey() const { return m_nCleanKey; }
    void SetSetupKey(KeyCode code) { m_nSetupKey = code; }
    void SetCleanKey(KeyCode code) { m_nCleanKey = code; }

    // --- worksheet exchange, for Save and Load --------------------------------

    // The hotkeys and a copy of every macro: the list's, then a macro that is
    // playing, which stands at the tail once its playback stops. A macro that
    // is being recorded is not in it. Changes nothing.
    worksheet::Worksheet ExportWorksheet() const;
    // The same, with a copy of the macro being recorded as the setup key
    // would store it now: at the tail, its last event's delay running to
    // this moment. The recording goes on untouched.
    worksheet::Worksheet ExportWorksheetWithRecording() const;
    // Load, once its file is open and read (in part, when the reading
    // failed): ResetAll, then the sheet's macros in its order, their events
    // moved rather than copied. A hotkey of 0 in the sheet (the file had no
    // valid line of its kind) keeps its value.
    void ImportWorksheet(worksheet::Worksheet&& sheet);

    // --- modes --------------------------------------------------------------

    bool IsIdle() const { return !m_bPlaying && !m_bRecording; }
    bool IsDefining() const { return m_bRecording && !m_pCurMacro; }
    bool IsRecording() const { return m_bRecording && m_pCurMacro != nullptr; }
    bool IsPlaying() const { return m_bPlaying; }
    // Recording into a macro taken from the store: the clean key would throw
    // the whole macro away, its older events too.
    bool IsExtending() const { return IsRecording() && m_bExtending; }
    // In Defining: the last combination was made of mouse buttons alone and
    // was ignored; the definition goes on. False again at the next
    // combination and whenever Defining begins.
    bool ButtonsAloneIgnored() const { return IsDefining() && m_bButtonsAloneIgnored; }
    // Counts the changes to the macros that only a Save keeps: a recording
    // stored (a new macro or an extension), an extended macro thrown away by
    // the clean key, a macro deleted, a macro's name, repeat count or speed
    // set to a new value. A window compares it with the count at its last
    // Save or Load to know whether anything would be lost.
    unsigned Revision() const { return m_nRevision; }

    // The macros in the store, for reading; the one being recorded or played
    // back is out of it.
    const std::vector<std::unique_ptr<CMacro>>& Macros() const { return m_macros; }
    // The macro out of the store: the one being recorded (Recording) or
    // played (Playing), which goes back to the store's tail when it ends;
    // null in Idle and Defining.
    const CMacro* CurrentMacro() const { return m_pCurMacro.get(); }
    // The macro whose playback the system ended by refusing its input (a
    // send it did not take), until a playback or a definition begins or
    // the macros are reset; 0 when none.
    MacroId InputRefusedBy() const { return m_inputRefusedBy; }

    // --- a macro's settings, for a list of the macros -------------------------

    // Each takes an index into Macros() and returns false, changing nothing,
    // when there is no such macro or the value is not one a worksheet can
    // hold: a name of 1 to 64 characters without control characters, ";" or
    // blanks at either end (an empty name takes the name away), a repeat
    // count of 0 (until stopped) to 1,000,000 cycles, a speed of 10 to 1,000
    // percent.
    bool SetMacroName(std::size_t index, std::string_view name);
    bool SetMacroRepeat(std::size_t index, std::uint32_t repeat);
    bool SetMacroSpeed(std::size_t index, std::uint32_t speed);
    // Play while held: the macro starts as soon as every key of its trigger
    // is down together and stops when one comes up (a repeat count still
    // bounds it). Refused (false) to a macro that sends a key or button of
    // its own trigger, whose release would stop it.
    bool SetMacroPlayWhileHeld(std::size_t index, bool held);
    // Deletes one macro of the store for good. False, changing nothing, when
    // there is no such macro or a macro is defined or recorded: the trigger
    // being defined may be about to extend it. The playing macro is out of
    // the store, so it cannot be named.
    bool DeleteMacro(std::size_t index);
    // Play once: in Idle, plays one cycle of the macro whatever its repeat
    // count, as its trigger would start it. False when nothing starts: not
    // Idle, the session locked, no such macro, or (with the error beep) a
    // macro without events.
    bool PlayOnce(std::size_t index);

private:
    friend class CMacroEngineTestAccess;

    // Every macro is in m_macros or is m_pCurMacro, never both.
    bool m_bPlaying = false;
    std::vector<std::unique_ptr<CMacro>> m_macros;
    std::unique_ptr<CMacro> m_pCurMacro;
    KeyCode m_nCleanKey = kDefaultCleanKey;
    KeyCode m_nSetupKey = kDefaultSetupKey;


    // What TidySlots does, one flag or both.
    enum TidyFlags : unsigned {
        kDropHeldCopies = 1, // every copy of a held code goes but the one in the highest slot
        kClearReleased = 2,  // the released slots are emptied
    };

    // --- key-state scanner ----------------------------------------------------

    // One scan into the held and released slots: a release pass over the held
    // slots, then a sweep of codes 1 to 228 for new keys that follows drags
    // (SweepNewKeys). True when the slots changed.
    bool ScanKeys(bool followDrag = true);
    // The sweep of codes 1 to 228: each key that reads down and is not held
    // takes a free slot. With followDrag, a held mouse button is entered
    // again, in a further slot, whenever the cursor has moved since the last
    // sweep that looked (the recorder logs it as one more press there); the
    // cursor is read only then, while a button is down.
    bool SweepNewKeys(bool followDrag);
    // The same release pass, then only the trigger's codes are looked at for
    // new keys: the stop test of a playback.
    bool ScanTriggerKeys(const KeySlots& trigger);
    // Moves every held key that reads up to the released slot of its index.
    bool ScanReleases();
    int FindFreeSlot() const;
    bool IsHeld(KeyCode code) const;
    bool IsReleased(KeyCode code) const;
    bool IsSoleRelease(KeyCode code) const;
    bool IsComboReleased() const;
    void TidySlots(unsigned tidyFlags);
    // Waits until no key or button is down, then empties the held and released slots.
    void ResetKeySlots();
    // Empties the slots without a wait: the keys that read down now join no
    // combination until they have come up.
    void TakeKeysAfreshWithoutWait();

    // --- macro store ----------------------------------------------------------

    // The first macro of m_macros whose trigger matches the released slots
    // (counting slots, not distinct codes), removed from the list; null if none.
    // A macro played while held is passed over when skipPlayedWhileHeld.
    std::unique_ptr<CMacro> TakeMacroForReleased(bool skipPlayedWhileHeld = false);
    // In Idle: the first macro played while held whose trigger keys are all
    // down now, and nothing else in a slot, starts.
    void StartHeldMacro();
    bool IsTriggerHeld(const CMacro& macro) const;
    // The stop test's look at the clean key: true when the user presses it.
    // One key state query.
    bool IsCleanKeyStopping();
    void StampDelay(MACROEVENT* event);
    void ReleasePressedKeys();
    void SendPressedKeyReleases(Point at) noexcept;
    void FreeAllMacros();
    // Stops every timer and fine timing and releases what playback holds down.
    void StopEverything();

    // --- ticks ------------------------------------------------------------------

    void IdleTick();
    void IdleTickPlaying();
    void IdleTickWatching();
    // The combination in the released slots is complete: a trigger starts
    // its macro, the setup key alone starts a definition, anything else is
    // dropped. The released slots are emptied.
    void ActOnCombination();
    // (Re)starts TIMER_IDLE at this interval.
    void StartIdleTimer(std::uint32_t intervalMs);
    // Picks the idle tick's interval after a tick in Idle: busy while input
    // arrives or a key stands in a slot, quiet after kIdleBusyTicks without.
    void PaceIdleTimer(bool inputArrived);
    // Whether any key or button waits in a slot, held or released.
    bool SlotsInUse() const;
    // At the quiet pace in Idle the platform is asked for a tick at the first
    // input (TIMER_INPUT), so that the keys are looked at when it comes and
    // not up to a quiet interval later, when a hotkey pressed right after it
    // could be down too and merge with it.
    void WatchForInput(bool on);
    // The cursor position. In a record tick it is read into m_ptCursor once,
    // when the tick first needs a position, and every event of the tick takes
    // it; elsewhere it is read at each call.
    Point TickCursor();
    void RecordTick();
    void RecordTickDefining();
    void RecordTickRecording();
    // One pass of the recorder over the slots: releases before presses, slot
    // by slot. True when the setup key came up, which ends the recording.
    bool LogSlots(MACROEVENT*& lastEvent);
    // Logs what one slot holds that is not yet in the macro; true when that
    // slot's release is the setup key's.
    bool LogSlot(int slot, MACROEVENT*& lastEvent);
    // The clean key came up: the macro is thrown away.
    void DiscardRecording();
    // Defining ends without a macro, as the setup key alone ends it.
    void CancelDefinition();
    // Recording ends now, as the setup key would end it.
    void EndRecordingNow();
    void EndRecording();
    // Mode Playing begins: the timeline starts now, its first event due
    // kPlayStartDelayMs from now. `cycles` whole cycles play, or 0 until
    // the trigger stops it.
    void StartPlayback(std::uint32_t cycles);
    // Mode Playing ends after the last of the cycles it was to play: as a
    // stop by the trigger, but without waiting for keys to come up; the keys
    // still down go into m_awaitUp instead.
    void EndPlaybackAfterLastCycle();
    // Mode Playing ends because the system refused an event: as after the
    // last cycle, and InputRefusedBy names the macro.
    void EndPlaybackRefused();
    void PlayTick();
    // The event at m_posPlay follows one whose delay was `delay`: when it is due.
    void AdvancePlayDue(std::uint32_t delay, const MACROEVENT& next);
    // False when the system refused the event (or the cursor move before a
    // button's).
    bool SendPlayEvent(const MACROEVENT& event);
    void EnableSettings(bool enable);
    // Appends one event at m_ptCursor to the current macro after stamping the
    // delay of the last event; the new event becomes the last event.
    void LogEvent(KeyCode code, bool down, MACROEVENT*& lastEvent);
    // The same for a press or release that the key state showed: it takes
    // the time the platform saw it happen, when it did.
    void LogSeenEvent(KeyCode code, bool down, MACROEVENT*& lastEvent);
    // Appends `event` as it happened at `tick`: the last event's delay runs
    // to that moment. The pointer's path is logged up to it first, so that
    // the events stay in time order.
    void LogEventAt(const MACROEVENT& event, std::uint32_t tick, MACROEVENT*& lastEvent);
    // The pointer's path and the wheel, in a record tick of Recording.
    void RecordPointer(MACROEVENT*& lastEvent);
    // A kept point of the path, as a move event.
    void LogPathPoint(const PathPoint& point, MACROEVENT*& lastEvent);
    // The path starts afresh where the pointer stands: a recording begins or
    // goes on after a pause.
    void StartPath();
    // Wheel turns and the times of key events that no recording takes are
    // dropped (Defining, a pause).
    void DropWheelTurns();
    // The key and button events the platform saw since the last tick, for
    // the times of the presses and releases that this tick logs.
    void TakeEventTimes();
    // Asks the platform to watch input events while a macro is defined or
    // recorded; each change is passed on once.
    void WatchInputEvents(bool on);
    // Asks the platform for fine timing while recording or playing and lets it
    // go back to coarse timing otherwise; each change is passed on once.
    void UseFineTiming(bool on);

    // --- the hotkey pick --------------------------------------------------------

    void CloseRecordingForPick(KeyCode pickClick);
    // The session's lock or a window of Loopdeck's own came or went.
    void UpdateHold(KeyCode click);
    // The slots are about to be emptied under the recorder (a pick, a lock):
    // every key whose press is in the macro gets its release, and the pause
    // begins. ResumeRecording after it leaves the pause out of the delays.
    void PauseRecording();
    void ResumeRecording();
    // Playback ends: no further play tick, and every key it holds released.
    void EndPlayback();
    // Takes one event out of the macro being recorded, keeping the times of
    // the events around it.
    void RemoveEvent(std::size_t index);

    // --- engine state -----------------------------------------------------------

    IServices& m_services;
    ISettingsHost* m_host = nullptr;

    bool m_bRecording = false;
    bool m_bLocked = false; // held: the ticks leave the keys alone
    bool m_bSessionLocked = false;
    bool m_bOwnWindowOpen = false;
    MacroId m_inputRefusedBy = 0;
    bool m_bRecordMoves = true; // the recording keeps the pointer's path as moves
    bool m_bMovesThisRecording = false; // what m_bRecordMoves was when the recording began
    bool m_bWatching = false;   // the platform has been asked to watch input events
    CPathThinner m_path;        // the path of the recording
    CEventTimes m_eventTimes;   // the times of the key events the platform saw
    bool m_bHotkeysEnabled = true; // see SetHotkeysEnabled
    bool m_bButtonsAloneIgnored = false; // see ButtonsAloneIgnored
    bool m_bExtending = false; // the macro recorded was taken from the store
    unsigned m_nRevision = 0;
    Point m_ptCursor{1, 1};
    Point m_ptLastMouse{1, 1};
    KeySlots m_held{};
    KeySlots m_released{};
    KeySlots m_downLogged{};
    // Keys that were down when a playback ended by itself, with nobody
    // waiting for them: the scans enter none of them until it reads up, so
    // that a trigger held to stop the macro as its last cycle ended does not
    // play it again. Emptied by every wait for all keys up.
    std::bitset<256> m_awaitUp;
    std::uint32_t m_dwLastTick = 0;
    std::size_t m_posPlay = 0; // index of the next event to play; meaningful while playing
    std::vector<KeyCode> m_pressedKeys;
    // The playback's timeline, in milliseconds since playback began, 64 bits
    // wide: extended at every play tick by the 32-bit tick count's difference
    // since the last one, so that it runs on across the tick count's wrap.
    std::uint32_t m_dwPlayTick = 0;  // the tick count at the last play tick
    std::uint64_t m_qwPlayClock = 0; // the timeline's time at the last play tick
    std::uint64_t m_qwPlayDue = 0;   // when the event at m_posPlay is due
    bool m_bFineTiming = false;      // the platform has been asked for fine timing
    std::uint32_t m_cyclesLeft = 0;  // cycles still to play, the current one included; 0: no end
    bool m_bCleanKeySent = false;    // playback pressed the clean key since the last stop test
    bool m_bHeldPlay = false;        // the macro plays while its trigger is held
    std::uint32_t m_playSpeed = worksheet::kNormalSpeed; // percent
    // The recorded delays scale to the timeline exactly over any number of
    // events: what a division leaves over is carried to the next delay.
    std::uint64_t m_qwScaleCarry = 0;
    std::uint64_t m_qwRecordedAt = 0; // the event at m_posPlay's time as recorded
    // Its place on the scaled timeline. m_qwPlayDue is this too, unless the
    // event is a release held back to keep its press kMinPressMs away: the
    // events after it keep their places and follow it at once if they are due.
    std::uint64_t m_qwTimelineDue = 0;
    // The last press of each code, for keeping its release kMinPressMs away.
    struct PressMark {
        std::uint64_t due = 0;      // on the timeline
        std::uint64_t recorded = 0; // as recorded
        bool down = false;          // no release has been sent since
    };
    std::array<PressMark, 256> m_pressMarks{};
    std::uint32_t m_idleIntervalMs = 0;        // what TIMER_IDLE last started with
    unsigned m_idleQuietTicks = kIdleBusyTicks; // busy idle ticks in a row without input
    bool m_inputTickWanted = false;              // a TIMER_INPUT tick is asked for
    bool m_bInRecordTick = false;               // a record tick in Recording is running
    bool m_bCursorRead = false;                 // m_ptCursor was read in this record tick

    // Indices into the events of the macro being recorded: the first event
    // logged since the recording began or the last pick ended, and the first
    // logged by the latest record tick. A pick looks no further back for the
    // events of the click that started it.
    std::size_t m_firstFreshEvent = 0;
    std::size_t m_firstEventOfTick = 0;
    std::uint32_t m_dwPickStart = 0; // tick count when a pick began
    KeyCode m_pickClick = 0;         // the button that clicked to start the pick, or 0
};

} // namespace loopdeck
