// The flows of both windows, one at a time. A flow runs from a command (a
// button, a shortcut, a menu item, a worksheet handed over, the end of the
// desktop session) until everything it asked the user has its answer. While
// one runs, CFlows decides in one table (Decide) what becomes of everything
// else that arrives: an engine tick, a hand-over, the end of the desktop
// session, a lock of it, another command, the end of Play once's pause. And
// every window of Loopdeck's own that takes the keyboard (a question, a
// file dialog, a box, the properties or rename dialog, the About box, a
// menu) holds the engine still while it is open, as a locked desktop
// session does: nothing types into it, nothing typed there starts a macro.
//
// A window supplies its dialogs, "run this later on my event loop" and its
// toolkit's filtering of its own keys; it decides nothing of the above.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/macro_actions.h"
#include "document/macro_edit.h"
#include "document/macro_list.h"
#include "document/tray.h"
#include "document/status_line.h"

namespace loopdeck {

// What runs, waiting on the user or on the desktop.
enum class Flow {
    None,          // nothing: the window waits for the next command
    Command,       // a command of the window's, with whatever it asks
    Pick,          // a hotkey pick captures its key
    PlayOncePause, // Play once waits for the focus to go back to the window used before
};

// What may arrive while a flow runs.
enum class Request {
    Tick,        // a tick of the engine's timers
    HandOver,    // a worksheet handed over by a second start
    SessionEnd,  // the desktop session is about to end: the question may come up
    Command,     // another command of the window's
    DesktopLock, // the desktop session was locked or unlocked
    PlayOnceDue, // Play once's pause is over
};

enum class Verdict {
    Run,             // now
    Defer,           // once the flow has ended
    Drop,            // not at all (the end of the session: refused)
    CallOffPlayOnce, // Play once is called off, the window comes back, then it runs
};

// What the flows need of a window beyond the list's questions.
class IFlowWindow : public IMacroListWindow {
public:
    // Runs `task` on the window's event loop once the call in progress has
    // returned.
    virtual void Post(std::function<void()> task) = 0;
    // A pick waits for its key (true) or has it (false).
    virtual void ShowPickPrompt(bool prompting) = 0;
    // The capture of a pick: CaptureHotkey below, unless a test answers.
    virtual KeyCode CaptureHotkey(CMacroEngine& engine, KeyCode click) = 0;
    // Loopdeck's window, or a window of its own, has the keyboard.
    virtual bool HasFocus() = 0;

protected:
    ~IFlowWindow() = default;
};

class CFlows {
public:
    CFlows(IServices& services, IFlowWindow& window);
    CFlows(const CFlows&) = delete;
    CFlows& operator=(const CFlows&) = delete;

    CDocument& Document() { return m_document; }
    const CDocument& Document() const { return m_document; }
    CMacroEngine& Engine() { return m_document.Engine(); }
    CMacroActions& Actions() { return m_actions; }

    // The one table.
    static Verdict Decide(Request request, Flow running);
    Flow Running() const { return m_running; }

    // The window's commands. Each runs as a flow, or is dropped while
    // another one runs; each returns false when it did nothing in the end.
    // `click` is the mouse button (1, 2 or 4) whose click gave the command,
    // or 0: a question it brings up during a recording takes that click out
    // of the macro.
    bool Save();
    bool SaveAs();
    bool Load();
    bool Clean(KeyCode click = 0);
    // OK, Esc and the close box: true when the window may close now.
    bool End(KeyCode click = 0);
    bool Delete(MacroId id);
    // The properties or rename dialog for `row`: `ask` shows it with the
    // values it is given and returns false when the user cancelled; what it
    // read has passed ReadMacroEdit. What changed is applied.
    bool EditMacro(const MacroRow& row, const std::function<bool(MacroEdit&)>& ask);
    // A window of Loopdeck's own that the window shows of itself: the About
    // box, a menu.
    bool ShowOwnWindow(const std::function<void()>& show);
    // A hotkey pick, in its one order: the capture with its prompt, the end
    // of the pick, then the key taken or refused (the refusal's box comes
    // once the capture has ended).
    PickOutcome Pick(Hotkey which, KeyCode click = 0);
    // Play once begins: the window minimizes and its pause runs.
    bool PlayOnce(MacroId id);
    // The hotkeys switch of the window and of the tray menu: every hotkey on
    // or off (CMacroEngine::SetHotkeysEnabled; a playing macro stops first).
    // False when another flow runs and the switch stays as it was. A
    // recording that the switch ends keeps no trace of the `click` that
    // switched (the mouse button, or 0), as with Clean.
    bool SwitchHotkeys(bool on, KeyCode click = 0);
    bool HotkeysOn() const { return m_document.Engine().HotkeysEnabled(); }

    // From outside the window's commands.
    void HandOver(const NativePath& path);
    void LoadAtStart(const NativePath& commandLine);
    // The desktop session is ending and the user may be asked: true when it
    // may end; false when the user cancelled, or a question already open
    // decides.
    bool EndOfDesktopSession();
    void SetDesktopLocked(bool locked);
    // Whether an engine tick runs now; otherwise it waits for the flow (a
    // window timer's next tick serves as well).
    bool TickMayRun() const { return Decide(Request::Tick, m_running) == Verdict::Run; }
    // Play once's pause ended. The macro plays only if the focus has left
    // Loopdeck; else it is called off and the status line says why.
    void PlayOnceDue();
    // The user brought the window back during Play once's pause.
    void PlayOnceCalledOff();

    // The status line: what a flow has just said, else the engine's mode.
    std::string StatusText();

    // The icon in the notification area (document/tray.h). A click on it,
    // or its menu opening where the desktop draws that menu itself, first
    // stops a playing macro as its trigger would, so that it types nothing
    // into the window or the menu that comes up; the window shows itself
    // afterwards. Nothing while another flow runs (nothing plays then).
    void StopForTray();
    // Its menu, where the window opens it itself: BeginTrayMenu before it
    // opens gives its items; a playing macro stops first and the engine
    // holds still while it is open, as under any window of Loopdeck's own.
    // While another flow runs, only "Show Loopdeck" is offered. EndTrayMenu
    // once it has closed, with the item chosen: "Hotkeys on" switches them
    // here; Show and Exit come back for the window to show itself or to
    // close as its close box does (through End, which asks).
    TrayMenuItems BeginTrayMenu();
    TrayCommand EndTrayMenu(TrayCommand chosen);

private:
    // The window the document and the list's actions ask through: each
    // question holds the engine first.
    class CHoldingWindow final : public IMacroListWindow {
    public:
        CHoldingWindow(CFlows& flows, IFlowWindow& window) : m_flows(flows), m_window(window) {}
        void EnableSettings(bool enable) override { m_window.EnableSettings(enable); }
        SaveAnswer AskSaveChanges(const SaveQuestion& question) override;
        NativePath AskWorksheetPath(bool save, const NativePath& folder,
                                    const NativePath& name) override;
        void ShowFileError(bool save, const NativePath& path, const std::string& reason) override;
        void ShowRefusal(const std::string& text) override;
        void ShowNote(const std::string& text) override { m_window.ShowNote(text); }
        void ShowState() override { m_window.ShowState(); }
        bool ConfirmDelete(const std::string& question) override;
        bool AskYesNo(const std::string& question, const std::string& yes,
                      const std::string& no) override;
        void MinimizeForPlayOnce(std::uint32_t pauseMs) override {
            m_window.MinimizeForPlayOnce(pauseMs);
        }
        void RestoreAfterPlayOnce() override { m_window.RestoreAfterPlayOnce(); }

    private:
        CFlows& m_flows;
        IFlowWindow& m_window;
    };

    // Runs `flow` unless another one runs; false when it was dropped.
    bool Run(Flow kind, const std::function<void()>& flow, KeyCode click = 0);
    void EndFlow(bool unwinding);
    // Runs, defers or drops `action` as Decide says for `request`.
    Verdict Handle(Request request, std::function<void()> action);
    // A window of Loopdeck's own is about to open within the running flow.
    void Hold();
    void CallOffPlayOnce();

    IFlowWindow& m_window;
    CHoldingWindow m_holding;
    CDocument m_document;
    CMacroActions m_actions;
    Flow m_running = Flow::None;
    KeyCode m_click = 0;
    bool m_held = false;
    std::vector<std::function<void()>> m_deferred;
    bool m_trayMenu = false; // the tray's menu is open as a flow of its own
    std::string m_said; // what the status line says instead of the mode, until the mode changes
    int m_saidInMode = -1;
    CPlayHint m_playHint;
};

// A pick's capture: the engine begins the pick (`click` is the mouse button
// whose click started it, or 0) and waits for the key with the window's
// prompt up.
KeyCode CaptureHotkey(CMacroEngine& engine, IFlowWindow& window, KeyCode click);

// The mode as the list's refresh policy, the status line and the tray icon
// tell it apart: 0 Idle, 1 Defining, 2 Recording, 3 Playing, 4 hotkeys off
// (and nothing plays).
int ModeOf(const CMacroEngine& engine);

// When the list and the status line follow the engine: at once after a tick
// that changed the mode, else at most every kListRefreshMs while ticks come
// faster (the engine's idle tick and a playing macro's stop test come at
// least every 500 ms, so the window needs no timer of its own for it).
constexpr std::uint32_t kListRefreshMs = 250;
class CRefreshPolicy {
public:
    // After an engine tick at `now` (a millisecond clock): true when the
    // window refreshes now.
    bool AfterTick(const CMacroEngine& engine, std::uint32_t now);

private:
    int m_mode = -1;
    std::uint32_t m_at = 0;
};

// The line that names the current worksheet: its file name, or that there is
// none, and whether anything changed since it was saved or loaded.
NativePath WorksheetLine(const NativePath& current, bool changed);

} // namespace loopdeck
