// The main window of the Linux edition: the two hotkeys with their pick
// buttons, Load, Save, Clean and OK. Like the Windows dialog it shows plain
// data and forwards every command to the engine, which holds the state and
// does the work; its timers are the engine's three timers.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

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

    // Waits until no key is down and starts the idle timer: call it before
    // the window shows, so that a key held at start-up is not taken for a
    // hotkey.
    void Start();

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
};

} // namespace loopdeck
