// The main window of the Linux edition: the two hotkeys with their pick
// buttons, Load, Save, Clean and OK. Like the Windows dialog it shows plain
// data and forwards every command to the engine, which holds the state and
// does the work; its timers are the engine's three timers.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "engine/macro_engine.h"
#include "ui/qt/qt_timers.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;

namespace loopdeck {

class CLoopdeckWindow : public QDialog, public ISettingsHost {
    Q_OBJECT
public:
    // The engine runs on `services`, which must outlive the window. Services
    // whose timers run on the event loop are pointed at Timers().
    explicit CLoopdeckWindow(IServices& services, QWidget* parent = nullptr);
    ~CLoopdeckWindow() override;

    CMacroEngine& Engine() { return m_engine; }
    CQtTimers& Timers() { return m_timers; }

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

    // The session was locked or unlocked: passed on to the engine once it is
    // free (see CMacroEngine::SetSessionLocked).
    void SetSessionLocked(bool locked);

    // Reads a worksheet as Load does once its file dialog has answered,
    // including the error box when the file cannot be read. A request from
    // outside the window (the command line, a second start) is refused with
    // that box while the settings are disabled, as the Load button is.
    void LoadWorksheet(const QString& path);
    void LoadWorksheetFromOutside(const QString& path);

    // Raises the window and gives it the focus, restoring it when minimized.
    void BringForward();

    // Asks for the worksheet to save to or load from; empty when the user
    // cancelled. The file dialogs by default; the tests give their own.
    using PathChooser = std::function<QString(QWidget* parent, bool save)>;
    void SetPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }

    // Shows the engine's hotkeys in their fields.
    void UpdateData();

    // Greys out or enables the settings: the two hotkey fields, Save and
    // Load with their shortcuts.
    void EnableSettings(bool enable) override;

    // Ends the program's window as the close button does; also the way out
    // for the termination signals.
    void done(int result) override;

private slots:
    void OnPickSetupKey();
    void OnPickCleanKey();
    void OnSave();
    void OnLoad();
    void OnClean();
    void OnAbout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a command or tick of the engine, as the only way in: one at a
    // time, with the ticks and requests that come during its waits run once
    // it has returned. False when a wait was abandoned on the way out.
    bool CallEngine(const std::function<void()>& step);
    // Runs `request` now, or once the engine's command in progress returns.
    void WhenEngineFree(std::function<void()> request);
    void RunDeferred();
    void EndWaitNotice();
    KeyCode PickKey();
    void ShowPrompt(bool prompting);
    void ShowFileError(const QString& what, const QString& path, const std::string& reason);
    void OnTimer(unsigned id);

    CMacroEngine m_engine;
    CQtTimers m_timers;
    PathChooser m_choosePath;

    QLineEdit* m_setupKey = nullptr;
    QLineEdit* m_cleanKey = nullptr;
    QLabel* m_setupName = nullptr;
    QLabel* m_cleanName = nullptr;
    QPushButton* m_pickSetup = nullptr;
    QPushButton* m_pickClean = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_clean = nullptr;
    QPushButton* m_ok = nullptr;
    QShortcut* m_loadShortcut = nullptr;
    QShortcut* m_saveShortcut = nullptr;

    QString m_savedCaption;
    KeyCode m_pickClick = 0;     // the mouse button whose click started the pick, or 0
    bool m_swallowInput = false; // the input that answered a pick is still arriving
    bool m_shutDown = false;

    int m_engineDepth = 0;            // an engine command or tick is running
    bool m_abandonWait = false;       // the engine's wait is to end at its next pause
    bool m_abandonForGood = false;    // so is every wait from now on
    std::optional<int> m_pendingDone; // done() came during a wait
    std::set<unsigned> m_pendingTicks; // timer ticks that came during a wait
    std::vector<std::function<void()>> m_deferred;
    bool m_capturing = false;         // the pick's prompt is up
    QElapsedTimer m_waitClock;        // since the current wait's first pause
    bool m_waitNoticeShown = false;
    QString m_titleBeforeWait;
};

} // namespace loopdeck
