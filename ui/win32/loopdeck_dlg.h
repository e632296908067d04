// The main dialog: shows the two hotkeys, forwards the buttons to the engine,
// and lends its window to the engine's timers. The dialog edits plain data and
// forwards commands; the engine holds the state and does the work.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/macro_engine.h"
#include "platform/win32/win32_services.h"

namespace loopdeck {

class CLoopdeckDlg : public ISettingsHost {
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
    CMacroEngine& Engine() { return m_engine; }
    Win32Services& Services() { return m_services; }

    // Exchanges the two hotkey codes with their edits: towards the edits
    // (FALSE) as unsigned decimals, or back from them (TRUE). False when a
    // value read back is not a byte.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Greys out or enables the settings controls: the two edits, Save and Load.
    void EnableSettings(bool enable) override;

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

    // The message map; every message that reaches the dialog procedure
    // outside a wait of the engine passes here.
    virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Runs a hotkey pick and returns the key picked. pickClick is the key
    // code of the physical mouse button whose click started the pick, or 0.
    virtual KeyCode PickKey(KeyCode pickClick);

    // The open (save false) or save dialog for worksheets: the full path, or
    // empty when the user cancelled.
    virtual std::wstring AskWorksheetPath(bool save);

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
    void ShowPrompt(bool prompting);
    void EndDialog(INT_PTR result);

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
    Win32Services m_ownServices;
    Win32Services& m_services;
    CMacroEngine m_engine;
    // Commands and close requests that arrived during a wait of the engine.
    std::vector<HeldMessage> m_held;
    // A failure caught during a wait, recovered from once the wait is over.
    bool m_bFailureInWait = false;
    std::string m_failureInWait;
    bool m_bReportingFailure = false;
    // The physical button of the mouse click being handled by a pick button.
    KeyCode m_pickClick = 0;
    int m_nSyntheticClicks = 0;
};

// The key code of the physical button behind a click that a push button saw
// as a left click: with the buttons swapped, the right one makes it. 0 when
// the click was not the mouse's (the keyboard, BM_CLICK, another program).
KeyCode PhysicalClickButton(bool fromMouse, bool buttonsSwapped);

// Removes the keyboard and mouse-button messages, client and non-client,
// that wait in the calling thread's queue.
void DiscardInputMessages();

} // namespace loopdeck
