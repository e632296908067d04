#include "document/flows.h"

#include <exception>
#include <utility>

#include "document/status_line.h"

namespace loopdeck {

CFlows::CFlows(IServices& services, IFlowWindow& window)
    : m_window(window), m_holding(*this, window), m_document(services, m_holding),
      m_actions(m_document, m_holding) {}

// Every decision about what arrives while a flow runs is made here.
//
// A command, or a question of the desktop session's end, never comes up
// over another flow: two questions at once would each decide about the
// same macros. The end of the session is refused then; the question that is
// open decides, and the user ends the session again. A worksheet handed over
// and a lock waiting for a pick are taken once it has its key (the pick
// polls the keys itself, and the engine's ticks wait for it too). Ticks and
// locks run under a question: the engine holds still while a window of
// Loopdeck's own is open, and a lock must reach it even then. Play once's
// pause gives way to a hand-over and the end of the session: the user is
// back at the window, which the cycle would type into.
Verdict CFlows::Decide(Request request, Flow running) {
    switch (request) {
    case Request::Tick:
    case Request::DesktopLock:
        return running == Flow::Pick ? Verdict::Defer : Verdict::Run;
    case Request::HandOver:
        switch (running) {
        case Flow::None:
            return Verdict::Run;
        case Flow::PlayOncePause:
            return Verdict::CallOffPlayOnce;
        default:
            return Verdict::Defer;
        }
    case Request::SessionEnd:
        switch (running) {
        case Flow::None:
            return Verdict::Run;
        case Flow::PlayOncePause:
            return Verdict::CallOffPlayOnce;
        default:
            return Verdict::Drop;
        }
    case Request::Command:
        return running == Flow::None ? Verdict::Run : Verdict::Drop;
    case Request::PlayOnceDue:
        return running == Flow::PlayOncePause ? Verdict::Run : Verdict::Drop;
    }
    return Verdict::Drop;
}

Verdict CFlows::Handle(Request request, std::function<void()> action) {
    const Verdict verdict = Decide(request, m_running);
    switch (verdict) {
    case Verdict::Run:
        action();
        break;
    case Verdict::CallOffPlayOnce:
        CallOffPlayOnce();
        action();
        break;
    case Verdict::Defer:
        // Asked again once the flow has ended: by then another may run.
        m_deferred.push_back([this, request, action = std::move(action)]() mutable {
            Handle(request, std::move(action));
        });
        break;
    case Verdict::Drop:
        break;
    }
    return verdict;
}

bool CFlows::Run(Flow kind, const std::function<void()>& flow, KeyCode click) {
    if (Decide(Request::Command, m_running) != Verdict::Run)
        return false;
    m_running = kind;
    m_click = click;
    m_said.clear();
    try {
        flow();
    } catch (...) {
        EndFlow(true);
        throw;
    }
    EndFlow(false);
    return true;
}

void CFlows::EndFlow(bool unwinding) {
    if (m_running != Flow::PlayOncePause)
        m_running = Flow::None;
    m_click = 0;
    if (m_held) {
        m_held = false;
        // The end of the hold waits for every key to be up and takes the key
        // state afresh, so that nothing typed into the window is seen as a
        // press. On the way out of a failure the wait may be what failed.
        if (unwinding) {
            try {
                Engine().SetOwnWindowOpen(false);
            } catch (...) {
            }
        } else {
            Engine().SetOwnWindowOpen(false);
        }
    }
    if (m_running == Flow::None) {
        for (auto& task : std::exchange(m_deferred, {}))
            m_window.Post(std::move(task));
    }
}

void CFlows::Hold() {
    if (m_held)
        return;
    m_held = true;
    Engine().SetOwnWindowOpen(true, m_click);
}

// --- the window's commands ------------------------------------------------

bool CFlows::Save() {
    bool done = false;
    Run(Flow::Command, [&] { done = m_document.Save(); });
    return done;
}

bool CFlows::SaveAs() {
    bool done = false;
    Run(Flow::Command, [&] { done = m_document.SaveAs(); });
    return done;
}

bool CFlows::Load() {
    bool done = false;
    Run(Flow::Command, [&] { done = m_document.Load(); });
    return done;
}

bool CFlows::Clean(KeyCode click) {
    bool done = false;
    Run(Flow::Command, [&] { done = m_document.Clean(); }, click);
    return done;
}

bool CFlows::End(KeyCode click) {
    bool mayEnd = false;
    Run(Flow::Command, [&] { mayEnd = m_document.MayEnd(); }, click);
    return mayEnd;
}

bool CFlows::Delete(MacroId id) {
    bool done = false;
    Run(Flow::Command, [&] { done = m_actions.Delete(id); });
    return done;
}

bool CFlows::SwitchHotkeys(bool on, KeyCode click) {
    return Run(
        Flow::Command,
        [&] {
            // The hold pauses the recording and takes the click out of it
            // before the switch ends it as the setup key would.
            if (!on && Engine().IsRecording())
                Hold();
            Engine().SetHotkeysEnabled(on);
            m_window.ShowState();
        },
        click);
}

bool CFlows::EditMacro(const MacroRow& row, const std::function<bool(MacroEdit&)>& ask) {
    bool done = false;
    Run(Flow::Command, [&] {
        MacroEdit edit = MacroEdit::Of(row);
        Hold();
        if (!ask(edit))
            return;
        done = ApplyMacroEdit(m_actions, row.id, MacroEdit::Of(row), edit);
    });
    return done;
}

bool CFlows::ShowOwnWindow(const std::function<void()>& show) {
    return Run(Flow::Command, [&] {
        Hold();
        show();
    });
}

PickOutcome CFlows::Pick(Hotkey which, KeyCode click) {
    PickOutcome outcome = PickOutcome::Cancelled;
    Run(Flow::Pick, [&] {
        CMacroEngine& engine = Engine();
        const KeyCode code = m_window.CaptureHotkey(engine, click);
        // The pick is over before the key may be refused in a box, which
        // holds the engine as any question does.
        engine.EndKeyPick();
        m_running = Flow::Command;
        outcome = m_document.TakePickedKey(which, code);
        m_window.ShowState();
    });
    return outcome;
}

bool CFlows::PlayOnce(MacroId id) {
    bool started = false;
    Run(Flow::Command, [&] {
        started = m_actions.PlayOnce(id);
        if (started && m_actions.PlayOncePending())
            m_running = Flow::PlayOncePause;
    });
    return started;
}

// --- from outside the window's commands -------------------------------------

void CFlows::HandOver(const NativePath& path) {
    Handle(Request::HandOver,
           [this, path] { Run(Flow::Command, [&] { m_document.LoadHandedOver(path); }); });
}

void CFlows::LoadAtStart(const NativePath& commandLine) {
    Handle(Request::HandOver, [this, commandLine] {
        Run(Flow::Command, [&] { m_document.LoadAtStart(commandLine); });
    });
}

bool CFlows::EndOfDesktopSession() {
    bool mayEnd = false;
    Handle(Request::SessionEnd, [&] {
        Run(Flow::Command, [&] { mayEnd = m_document.MayEnd(LosingAction::EndOfSession); });
    });
    return mayEnd;
}

void CFlows::SetDesktopLocked(bool locked) {
    Handle(Request::DesktopLock, [this, locked] { Engine().SetSessionLocked(locked); });
}

void CFlows::PlayOnceDue() {
    Handle(Request::PlayOnceDue, [this] {
        m_running = Flow::None;
        if (m_window.HasFocus()) {
            // No window manager, or one that ignores the request to minimize:
            // the cycle would type into Loopdeck itself.
            m_actions.CancelPlayOnce();
            m_window.RestoreAfterPlayOnce();
            m_said = "Play once was called off: Loopdeck kept the focus, and the macro "
                     "would have played into it";
            m_saidInMode = ModeOf(Engine());
        } else {
            m_actions.EndPlayOncePause();
        }
        EndFlow(false);
    });
}

void CFlows::PlayOnceCalledOff() {
    if (m_running != Flow::PlayOncePause)
        return;
    m_actions.CancelPlayOnce();
    m_running = Flow::None;
    EndFlow(false);
}

void CFlows::CallOffPlayOnce() {
    m_actions.CancelPlayOnce();
    m_window.RestoreAfterPlayOnce();
    m_running = Flow::None;
}

std::string CFlows::StatusText() {
    // Followed at every wording, so that the hint sees the recording end.
    std::string hint = m_playHint.Follow(Engine(), Engine().Services().TickCount());
    if (!m_said.empty() && m_saidInMode == ModeOf(m_document.Engine()))
        return m_said;
    if (!hint.empty())
        return hint;
    return StatusLine(m_document.Engine());
}

// --- the notification area's icon ---------------------------------------------

void CFlows::StopForTray() {
    // The stop's wait holds other commands back itself (the windows' guards).
    if (m_running == Flow::None)
        Engine().StopPlayback();
}

TrayMenuItems CFlows::BeginTrayMenu() {
    m_trayMenu = Decide(Request::Command, m_running) == Verdict::Run;
    if (m_trayMenu) {
        m_running = Flow::Command;
        m_said.clear();
        try {
            Hold();
        } catch (...) {
            m_trayMenu = false;
            EndFlow(true);
            throw;
        }
    }
    return TrayMenu(HotkeysOn(), !m_trayMenu);
}

TrayCommand CFlows::EndTrayMenu(TrayCommand chosen) {
    if (!std::exchange(m_trayMenu, false))
        return chosen == TrayCommand::Show ? chosen : TrayCommand::None;
    EndFlow(false);
    if (chosen == TrayCommand::Hotkeys)
        SwitchHotkeys(!HotkeysOn());
    return chosen;
}

// --- the questions, each under a hold -----------------------------------------

SaveAnswer CFlows::CHoldingWindow::AskSaveChanges(const SaveQuestion& question) {
    m_flows.Hold();
    return m_window.AskSaveChanges(question);
}

NativePath CFlows::CHoldingWindow::AskWorksheetPath(bool save, const NativePath& folder,
                                                    const NativePath& name) {
    m_flows.Hold();
    return m_window.AskWorksheetPath(save, folder, name);
}

void CFlows::CHoldingWindow::ShowFileError(bool save, const NativePath& path,
                                           const std::string& reason) {
    m_flows.Hold();
    m_window.ShowFileError(save, path, reason);
}

void CFlows::CHoldingWindow::ShowRefusal(const std::string& text) {
    m_flows.Hold();
    m_window.ShowRefusal(text);
}

bool CFlows::CHoldingWindow::ConfirmDelete(const std::string& question) {
    m_flows.Hold();
    return m_window.ConfirmDelete(question);
}

bool CFlows::CHoldingWindow::AskYesNo(const std::string& question, const std::string& yes,
                                      const std::string& no) {
    m_flows.Hold();
    return m_window.AskYesNo(question, yes, no);
}

// --- shared texts and policies --------------------------------------------------

KeyCode CaptureHotkey(CMacroEngine& engine, IFlowWindow& window, KeyCode click) {
    engine.BeginKeyPick(click);
    return engine.CaptureKey([&window](bool prompting) { window.ShowPickPrompt(prompting); });
}

int ModeOf(const CMacroEngine& engine) {
    return engine.IsPlaying()           ? 3
           : !engine.HotkeysEnabled() ? 4
           : engine.IsRecording()     ? 2
           : engine.IsDefining()      ? 1
                                      : 0;
}

bool CRefreshPolicy::AfterTick(const CMacroEngine& engine, std::uint32_t now) {
    const int mode = ModeOf(engine);
    if (mode == m_mode && now - m_at < kListRefreshMs)
        return false;
    m_mode = mode;
    m_at = now;
    return true;
}

NativePath WorksheetLine(const NativePath& current, bool changed) {
    const auto text = [](std::string_view ascii) { return NativePath(ascii.begin(), ascii.end()); };
    NativePath line = current.empty() ? text("No worksheet") : text("Worksheet: ") + FileNameOf(current);
    if (changed)
        line += text(" (unsaved changes)");
    return line;
}

} // namespace loopdeck
