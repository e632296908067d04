// The main dialog: shows the two hotkeys, forwards the buttons to the engine,
// and lends its window to the engine's timers. The dialog edits plain data and
// forwards commands; the engine holds the state and does the work.
#pragma once

#include <windows.h>

#include <string>

#include "engine/macro_engine.h"
#include "platform/win32/win32_services.h"

namespace loopdeck {

class CLoopdeckDlg : public ISettingsHost {
public:
    explicit CLoopdeckDlg(HWND parent = nullptr);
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

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnCommand(WORD id, WORD code);
    void ChangeSystemMenu();
    KeyCode PickKey();
    void ShowPrompt(bool prompting);
    void EndDialog(INT_PTR result);

    HWND m_parent;
    HWND m_hWnd = nullptr;
    bool m_bModal = false;
    HICON m_hIcon;
    std::wstring m_savedCaption;
    Win32Services m_services;
    CMacroEngine m_engine;
};

// Removes the keyboard and mouse-button messages, client and non-client,
// that wait in the calling thread's queue.
void DiscardInputMessages();

} // namespace loopdeck
