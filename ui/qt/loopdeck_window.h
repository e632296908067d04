// The main window of the Linux edition: the two hotkeys with their pick
// buttons, Load, Save, Clean and OK, and a line for the current worksheet;
// below them the list of macros with its buttons, and the line that says
// what Loopdeck is doing. Like the Windows dialog it forwards every command
// to the flows (CFlows), which decide what runs and hold the state; the
// window only asks the questions they put and shows what it is told. Its
// timers are the engine's.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "engine/macro_engine.h"
#include "document/flows.h"
#include "document/macro_list.h"
#include "platform/x11/timers.h"
#include "ui/qt/window_observer.h"

class QAbstractButton;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QTreeWidget;
class QTreeWidgetItem;

namespace loopdeck {

class CQtTrayIcon;

class CLoopdeckWindow : public QDialog, public IFlowWindow {
    Q_OBJECT
public:
    // The engine runs on `services`, which must outlive the window. Services
    // whose timers run on the event loop are pointed at Timers().
    explicit CLoopdeckWindow(IServices& services, QWidget* parent = nullptr);
    ~CLoopdeckWindow() override;

    CDocument& Document() { return m_flows.Document(); }
    CFlows& Flows() { return m_flows; }
    CMacroEngine& Engine() { return m_flows.Engine(); }
    CQtTimers& Timers() { return m_timers; }
    // The icon in the desktop's tray; null where the desktop offers none.
    CQtTrayIcon* Tray() const { return m_tray; }

    // Waits until no key is down and starts the idle timer, so that a key
    // held at start-up is not taken for a hotkey. The window may show first:
    // the wait runs on the event loop and says what it waits for.
    // False when the wait was abandoned, the window ending.
    bool Start();

    // The services' pause between two polls of the engine's waits (every key
    // up, the hotkey capture): runs the event loop for a few milliseconds, so
    // that signals, the window manager's pings, the close button and a lost
    // display are answered while the engine waits. Nothing reaches the engine
    // meanwhile: its timer ticks and outside requests wait until it returns,
    // input to the window is dropped, and a way out (done, AbandonWaits) ends
    // the wait instead, by unwinding it to the command or tick that waited.
    void WaitBetweenPolls();
    // Ends the engine's wait in progress, if any, without ending the window:
    // the program is going away (the display is lost) and will not be back
    // for what the wait was for.
    void AbandonWaits();

    // The desktop session was locked or unlocked: passed on to the engine
    // once it is free (see CMacroEngine::SetSessionLocked).
    void SetSessionLocked(bool locked);

    // A worksheet from outside the window (the command line, a second
    // start): loaded as a handed-over worksheet, asking first when anything
    // changed, once the flows are free to ask.
    void LoadWorksheetFromOutside(const QString& path);
    // At start: the worksheet named on the command line (empty: none), else
    // the one the document remembers.
    void LoadAtStart(const QString& commandLine);

    // The user's desktop session is ending: false when the user cancelled
    // that, in the question about unsaved changes. Asks only when anything
    // would be lost and `allowsInteraction` (which may wait for the session
    // manager's turn) permits it.
    bool MayEndUserSession(const std::function<bool()>& allowsInteraction);

    // Raises the window and gives it the focus, restoring it when minimized.
    void BringForward();

    // Asks for the worksheet to save to or load from, starting at `proposed`
    // (a folder, or a file in it; may be empty); empty when the user
    // cancelled. The file dialogs by default; the tests give their own.
    using PathChooser = std::function<QString(QWidget* parent, bool save, const QString& proposed)>;
    void SetPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }

    // Shows the engine's hotkeys in their fields.
    void UpdateData();

    // Greys out or enables the settings: the two hotkey fields, Save and
    // Load with their shortcuts, and "Record mouse movement".
    void EnableSettings(bool enable) override;

    // Tells `observer` (which must outlive the window) what the window
    // shows, for the end-to-end tests; null for none.
    void SetObserver(IWindowObserver* observer);

    // What the flows ask of their window.
    void Post(std::function<void()> task) override;
    void ShowPickPrompt(bool prompting) override;
    KeyCode CaptureHotkey(CMacroEngine& engine, KeyCode click) override {
        return loopdeck::CaptureHotkey(engine, *this, click);
    }
    bool HasFocus() override;
    SaveAnswer AskSaveChanges(const SaveQuestion& question) override;
    bool AskYesNo(const std::string& question, const std::string& yes,
                  const std::string& no) override;
    NativePath AskWorksheetPath(bool save, const NativePath& folder,
                                const NativePath& name) override;
    void ShowFileError(bool save, const NativePath& path, const std::string& reason) override;
    void ShowRefusal(const std::string& text) override;
    void ShowNote(const std::string& text) override;
    void ShowState() override;

    // What the list's actions ask of the window.
    bool ConfirmDelete(const std::string& question) override;
    void MinimizeForPlayOnce(std::uint32_t pauseMs) override;
    void RestoreAfterPlayOnce() override;

    // Shows the macros, what the selected one allows and the status line as
    // the engine has them now: after the engine's ticks as CRefreshPolicy
    // says, and after each command; nothing while the engine is in a
    // command.
    void RefreshList();
    // After a tick of the engine: the worksheet line, and the list as the
    // refresh policy says.
    void AfterEngineTick();

    // OK, Esc and the close button: they end the window once the flows
    // allow it, which ask first when anything would be lost.
    void accept() override;
    void reject() override;
    // Ends the program's window without asking: the way out for the
    // termination signals and a lost display.
    void done(int result) override;

private slots:
    void OnPickSetupKey();
    void OnPickCleanKey();
    void OnSave();
    void OnSaveAs();
    void OnLoad();
    void OnClean();
    void OnAbout();
    void OnPlayOnce();
    void OnRename();
    void OnDelete();
    void OnMacroProperties();
    void OnListSelection();
    // The switches: every hotkey on or off (the tray menu switches them
    // too), and whether a recording keeps the pointer's path.
    void OnHotkeysSwitched();
    void OnRecordMovesSwitched();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Runs a command or tick of the engine, or a flow, as the only way in:
    // one at a time, with the ticks and requests that come during the
    // engine's waits run once it has returned. False when a wait was
    // abandoned on the way out.
    bool CallEngine(const std::function<void()>& step);
    // A flow from a command of the window, the list shown again after it;
    // nothing while the engine is in a wait.
    bool RunFlow(const std::function<void()>& flow);
    // Runs a dialog of a flow on the event loop: the engine's ticks run
    // meanwhile (the flows hold it still), while the flow waits for the
    // answer.
    void Asking(const std::function<void()>& ask);
    // The engine is in a command or tick, or a flow waits for an answer.
    bool Busy() const { return m_engineDepth > 0 || m_asking > 0; }
    // Runs `request` now, or once the engine's command in progress returns.
    void WhenEngineFree(std::function<void()> request);
    // What waited for the engine, once it is free.
    void AfterBusy();
    void RunDeferred();
    void EndWaitNotice();
    void RequestEnd(int result);
    void Pick(Hotkey which);
    void ShowBox(const QString& text);
    void ShowWorksheet();
    void OnTimer(unsigned id);
    void RenderRows();
    void ApplyListActions();
    void EndPlayOncePause();
    // The switches' check marks as the engine and the settings have them.
    void ShowSwitches();

    CFlows m_flows;
    CMacroEngine& m_engine;
    CQtTimers m_timers;
    PathChooser m_choosePath;
    CMacroList m_list;
    CRefreshPolicy m_refreshPolicy;
    IWindowObserver* m_observer = nullptr;

    QLineEdit* m_setupKey = nullptr;
    QLineEdit* m_cleanKey = nullptr;
    QLabel* m_setupName = nullptr;
    QLabel* m_cleanName = nullptr;
    QPushButton* m_pickSetup = nullptr;
    QPushButton* m_pickClean = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_saveAs = nullptr;
    QPushButton* m_clean = nullptr;
    QPushButton* m_ok = nullptr;
    QLabel* m_worksheet = nullptr;
    QLabel* m_note = nullptr;
    QShortcut* m_loadShortcut = nullptr;
    QShortcut* m_saveShortcut = nullptr;
    QShortcut* m_saveAsShortcut = nullptr;
    QTreeWidget* m_macroList = nullptr;
    QPushButton* m_playOnce = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_properties = nullptr;
    QLabel* m_status = nullptr;
    QCheckBox* m_hotkeysOn = nullptr;
    QCheckBox* m_recordMoves = nullptr;
    QTimer m_playOncePause;      // runs while the window is away before a Play once
    bool m_renderingRows = false; // the list's own selection changes are no user's

    QString m_savedCaption;
    KeyCode m_commandClick = 0;  // the mouse button whose click gave the command, or 0
    bool m_swallowInput = false; // the input that answered a pick is still arriving
    bool m_shutDown = false;

    int m_engineDepth = 0;            // an engine command or tick is running
    bool m_abandonWait = false;       // the engine's wait is to end at its next pause
    bool m_abandonForGood = false;    // so is every wait from now on
    std::optional<int> m_pendingDone; // done() came during a wait
    std::set<unsigned> m_pendingTicks; // timer ticks that came during a wait
    int m_asking = 0;                 // a flow waits for the user's answer
    std::vector<std::function<void()>> m_deferred;
    bool m_capturing = false;         // the pick's prompt is up
    bool m_endAgreed = false;         // Save or Don't Save answered for the desktop session's end
    QElapsedTimer m_waitClock;        // since the current wait's first pause
    bool m_waitNoticeShown = false;
    QString m_titleBeforeWait;
    QString m_shownWorksheet;         // the worksheet line as last shown

    // The icon in the desktop's tray, and the setting offered with it.
    CQtTrayIcon* m_tray = nullptr;
    QCheckBox* m_minimizeToTray = nullptr;
    void SetUpTray(QBoxLayout* layout, int at);
    void FollowTray();
    void OnTrayClicked();
    void OnTrayMenuOpening();
    void OnTrayChosen(TrayCommand command);
    void OnTrayPresence(bool present);
    void HideIntoTrayWhenMinimized(QEvent* event);
};

} // namespace loopdeck
