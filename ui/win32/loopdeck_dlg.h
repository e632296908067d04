// The main dialog: shows the two hotkeys, the current worksheet, the list of
// macros and the status line, lends its window to the engine's timers, and
// asks the user what the flows ask. The flows (Save, Load, Clean, the picks,
// a handed-over worksheet, the end, the list's actions) and what happens
// while one waits are CFlows'; the dialog decides none of it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/macro_engine.h"
#include "platform/win32/win32_services.h"
#include "document/flows.h"
#include "document/macro_list.h"
#include "ui/win32/tray_icon.h"

namespace loopdeck {

// The dialog's own timers, beside the engine's (TIMER_IDLE, TIMER_RECORD,
// TIMER_PLAY) on the same window.
// kListRefreshTimer is never set: a WM_TIMER of that id refreshes the list
// at once. The engine's own ticks refresh it otherwise (OnTimer), as
// CRefreshPolicy says.
constexpr UINT_PTR kListRefreshTimer = 200;
constexpr UINT_PTR kPlayOncePauseTimer = 201;

class CLoopdeckDlg : public IFlowWindow {
public:
    // services: the ones the engine runs on; the dialog's own when none are
    // given (the tests pass theirs to watch or disturb the engine).
    explicit CLoopdeckDlg(HWND parent = nullptr, Win32Services* services = nullptr);
    virtual ~CLoopdeckDlg();
    CLoopdeckDlg(const CLoopdeckDlg&) = delete;
    CLoopdeckDlg& operator=(const CLoopdeckDlg&) = delete;

    // Runs the dialog modally until OK or Cancel ends it.
    INT_PTR DoModal();
    // Creates the dialog modeless (for the in-process tests): the caller's
    // message loop drives it, DestroyWindow or OK/Cancel ends it.
    HWND Create();

    HWND GetSafeHwnd() const { return m_hWnd; }
    CDocument& Document() { return m_flows.Document(); }
    CFlows& Flows() { return m_flows; }
    CMacroEngine& Engine() { return m_flows.Engine(); }
    Win32Services& Services() { return m_services; }
    const CMacroList& MacroList() const { return m_list; }
    CMacroActions& MacroActions() { return m_flows.Actions(); }
    const CTrayIcon& Tray() const { return m_tray; }

    // Once the window is up, loads the worksheet named on the command line
    // (empty: none), else the one the document remembers.
    void LoadAtStart(std::wstring commandLine) {
        m_bLoadAtStart = true;
        m_startWorksheet = std::move(commandLine);
    }

    // Exchanges the two hotkey codes with their edits: towards the edits
    // (FALSE) as unsigned decimals, or back from them (TRUE). False when a
    // value read back is not a byte.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Greys out or enables the settings controls: the two edits, Save, Load
    // and "Record mouse movement".
    void EnableSettings(bool enable) override;

    // What the flows ask of their window.
    void Post(std::function<void()> task) override;
    void ShowPickPrompt(bool prompting) override;
    KeyCode CaptureHotkey(CMacroEngine&, KeyCode click) override { return PickKey(click); }
    bool HasFocus() override;

    // What the document asks and tells.
    SaveAnswer AskSaveChanges(const SaveQuestion& question) override;
    bool AskYesNo(const std::string& question, const std::string& yes,
                  const std::string& no) override;
    // The open (save false) or save dialog for worksheets, in `folder` with
    // `name` proposed: the full path, or empty when the user cancelled.
    std::wstring AskWorksheetPath(bool save, const std::wstring& folder,
                                  const std::wstring& name) override;
    void ShowFileError(bool save, const std::wstring& path, const std::string& reason) override;
    void ShowRefusal(const std::string& text) override;
    void ShowNote(const std::string& text) override;
    void ShowState() override;

    // What the list's actions ask: a Yes/No box, and the window going away
    // for a Play once and coming back after it.
    bool ConfirmDelete(const std::string& question) override;
    void MinimizeForPlayOnce(std::uint32_t pauseMs) override;
    void RestoreAfterPlayOnce() override;

protected:
    virtual BOOL DoDataExchange(BOOL bSaveAndValidate);
    virtual BOOL OnInitDialog();

    // Message handlers; each returns whether it handled the message, or the
    // message's result where the dialog manager passes it on as is.
    BOOL OnSysCommand(UINT nID, LPARAM lParam);
    BOOL OnPaint();
    HICON OnQueryDragIcon();
    void OnTimer(UINT_PTR nIDEvent);
    void OnDestroy();
    void OnPickSetupKey();
    void OnPickCleanKey();
    void OnSave();
    void OnLoad();
    void OnClean();
    void OnOK();
    void OnCancel();
    // A second copy of the program was started: this one comes to the front.
    void OnShowRunningCopy();
    // The list's buttons, its selection, its double click and Delete key.
    void OnPlayOnce();
    void OnRename();
    void OnDeleteMacro();
    void OnProperties();
    // The switches: every hotkey on or off (the tray menu switches them
    // too), and whether a recording keeps the pointer's path.
    void OnHotkeysSwitch();
    void OnRecordMovesSwitch();
    BOOL OnNotify(const NMHDR* header);
    void OnSize(UINT type);
    // A second copy handed over a worksheet (copied in OnCopyData).
    BOOL OnCopyData(HWND from, const COPYDATASTRUCT* data);
    void OnLoadHandedOver();
    void OnLoadAtStart();
    // The user's desktop session is about to end (WM_QUERYENDSESSION): true
    // when it may, at once; else the question comes from a posted message.
    BOOL OnQueryEndSession(LPARAM lParam);
    void OnAskBeforeSessionEnds();
    void OnEndSession(bool ending);

    // The message map; every message that reaches the dialog procedure
    // outside a wait of the engine passes here.
    virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Runs a hotkey pick and returns the key picked. pickClick is the key
    // code of the physical mouse button whose click started the pick, or 0.
    virtual KeyCode PickKey(KeyCode pickClick);

    // The properties dialog of the selected macro, with the focus on the name
    // (rename) or on the repeat count: false when cancelled. The values it
    // returns have passed ReadMacroEdit.
    virtual bool AskMacroProperties(const MacroRow& row, bool rename, MacroEdit& edit);

    // The notification area's icon: its callback and TaskbarCreated. A
    // click stops a playing macro and brings the window back; the menu's
    // Exit closes as the close box does.
    void OnTrayMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The icon's menu at `at`: the item chosen (the tests choose instead).
    virtual TrayCommand ChooseFromTrayMenu(const TrayMenuItems& items, POINT at);
    // Whether the window puts its icon in the notification area (the tests
    // of other things leave it out: under Wine without a window manager each
    // removal of the icon waits two seconds for the tray's window to go).
    virtual bool UsesNotificationArea() const { return true; }

    // A failure escaped a handler: the engine goes on in Idle with its
    // macros, and the user is told in an error box.
    virtual void ReportFailure(const std::wstring& what);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
    // While a macro is defined or recorded the window acts on no key: the
    // keys typed are the macro's, and Enter, Esc or Space would end the
    // program or start a pick. True when the message is such a key's (or the
    // dialog manager's question whether the control wants it), with *result
    // the answer that ends it there.
    bool KeyIgnored(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    INT_PTR GuardedHandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool HoldDuringWait(UINT message, WPARAM wParam, LPARAM lParam);
    void ReleaseHeldMessages();
    void RecoverFromFailure(const char* what) noexcept;
    BOOL OnCommand(WORD id, WORD code);
    void ChangeSystemMenu();
    void WatchControl(HWND control);
    void EndDialog(INT_PTR result);
    void OnPick(Hotkey which);
    // Ends the program when the flows allow it.
    void EndIfAllowed(INT_PTR result);
    // The mouse button whose click gave the command being handled, or 0.
    KeyCode CommandClick();
    void RunPosted();
    void ShowWorksheetLine();
    // The switches' check marks as the engine and the settings have them.
    void ShowSwitches();
    // The list, its buttons and the status line from the engine as it is.
    void RefreshList();
    void RefreshListAfterTick();
    void FillList();
    void EditSelected(bool rename);
    // The note's band shows only while the note says something; without it
    // the list begins right under the worksheet line.
    void LayOutNote();
    static INT_PTR CALLBACK PropertiesProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam);

    struct HeldMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    HWND m_parent;
    HWND m_hWnd = nullptr;
    bool m_bModal = false;
    HICON m_hIcon;
    std::wstring m_savedCaption;
    std::wstring m_savedNote;
    int m_noteTop = -1; // the note's and the list's tops as the template places them
    int m_listTop = -1;
    Win32Services m_ownServices;
    Win32Services& m_services;
    CFlows m_flows;
    // Tasks posted by the flows, run from kRunPostedMessage.
    std::vector<std::function<void()>> m_posted;
    // The worksheet handed over by a second copy, loaded from the dialog's
    // own message loop.
    std::wstring m_handedOver;
    bool m_bLoadAtStart = false;
    std::wstring m_startWorksheet;
    // The end of the user's desktop session waits for the question.
    bool m_bBlockingSessionEnd = false;
    // What the worksheet line shows, so that the ticks rewrite it only when
    // it changes.
    std::wstring m_shownWorksheet;
    bool m_bShownChanged = false;
    bool m_bWorksheetShown = false;
    // Commands and close requests that arrived during a wait of the engine.
    std::vector<HeldMessage> m_held;
    // A failure caught during a wait, recovered from once the wait is over.
    bool m_bFailureInWait = false;
    std::string m_failureInWait;
    bool m_bReportingFailure = false;
    // The physical button of the mouse click being handled by a button.
    KeyCode m_commandClick = 0;
    int m_nSyntheticClicks = 0;
    // The macro list: the model, the texts shown, when it follows the ticks.
    CMacroList m_list;
    bool m_bFillingList = false;
    bool m_bListShown = false;
    CRefreshPolicy m_refreshPolicy;
    // The buttons' states as last set: each refresh sets only what changed,
    // since every enabling asks the system about the control again (a round
    // of server requests under Wine) at each idle tick.
    MacroListActions m_shownActions;
    bool m_bActionsShown = false;
    std::string m_shownStatus;
    // The icon in the notification area, and the setting offered with it.
    CTrayIcon m_tray;
    void AddTrayIcon();
    void FollowTray();
};

// The key code of the physical button behind a click that a push button saw
// as a left click: with the buttons swapped, the right one makes it. 0 when
// the click was not the mouse's (the keyboard, BM_CLICK, another program).
KeyCode PhysicalClickButton(bool fromMouse, bool buttonsSwapped);

// The answer that WM_QUERYENDSESSION gets: the desktop session may end at
// once when nothing would be lost, or when the system will not wait
// (critical).
bool MayEndSessionAtOnce(bool changed, LPARAM lParam);

// Removes the keyboard and mouse-button messages, client and non-client,
// that wait in the calling thread's queue.
void DiscardInputMessages();

} // namespace loopdeck
