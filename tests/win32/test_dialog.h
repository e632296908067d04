// What the in-process window tests share: services that script the key state
// and record what the engine sends, without touching the real keyboard, and a
// dialog that logs the messages its message map handles.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/win32_services.h"
#include "ui/win32/loopdeck_dlg.h"

namespace loopdeck::test {

// The real timers and pauses of Win32Services; a scripted key state (one key
// held down for as long as the test says), recorded synthesis and beeps, and
// a failure that can be armed for the next poll or timer stop.
class ScriptedServices : public Win32Services {
public:
    std::atomic<KeyCode> heldKey{0}; // reads down while nonzero
    std::atomic<int> polls{0};
    // The failure to raise at the next key-state poll or timer stop.
    std::atomic<bool> failAtNextPoll{false};
    std::atomic<bool> failAtNextTimerStop{false};
    std::vector<std::pair<KeyCode, bool>> sentKeys; // code, release
    std::vector<std::uint32_t> sentButtons;
    std::vector<Point> sentMoves;
    std::vector<std::pair<unsigned, bool>> timerCalls; // id, started
    // Keys go on through Win32Services' own sends, to whatever SetSendInput
    // put in SendInput's place; else they are only recorded.
    bool realKeySends = false;

    std::uint16_t KeyState(KeyCode code) override {
        ++polls;
        if (failAtNextPoll.exchange(false))
            throw std::bad_alloc();
        return code != 0 && code == heldKey.load() ? 0x8000 : 0;
    }
    void MoveCursor(Point) override {}
    bool SendMouseButton(std::uint32_t flag, Point) override {
        sentButtons.push_back(flag);
        return true;
    }
    bool SendMouseMove(Point to) override {
        sentMoves.push_back(to);
        return true;
    }
    bool SendKeyDown(KeyCode code) override { return SendKey(code, false); }
    bool SendKeyUp(KeyCode code) override { return SendKey(code, true); }
    bool SendKey(KeyCode code, bool release) {
        sentKeys.emplace_back(code, release);
        if (!realKeySends)
            return true;
        return release ? Win32Services::SendKeyUp(code) : Win32Services::SendKeyDown(code);
    }
    void PlayBeep(Beep) override {}
    void StartTimer(unsigned id, std::uint32_t ms) override {
        timerCalls.emplace_back(id, true);
        Win32Services::StartTimer(id, ms);
    }
    void StopTimer(unsigned id) override {
        if (failAtNextTimerStop.exchange(false))
            throw std::bad_alloc();
        timerCalls.emplace_back(id, false);
        Win32Services::StopTimer(id);
    }
};

struct LoggedMessage {
    UINT message;
    WPARAM wParam;
    bool inWait; // handled while the engine's wait was pausing
};

// The main dialog on scripted services, with its seams taken by the test:
// every message its map handles is logged, picks, file dialogs and the
// question whether to save answer at once, and failures are reported into a
// list instead of a message box.
class TestDialog : public CLoopdeckDlg {
public:
    // The base keeps only the address of the services until Create runs.
    TestDialog() : CLoopdeckDlg(nullptr, &services) {}
    // The window goes while the services that its destruction stops the
    // timers with still exist.
    ~TestDialog() override {
        if (::IsWindow(GetSafeHwnd()))
            ::DestroyWindow(GetSafeHwnd());
    }

    ScriptedServices services;
    // The notification area's icon: only the tests of it want one.
    bool trayIcon = false;
    bool UsesNotificationArea() const override { return trayIcon; }
    std::vector<LoggedMessage> log;
    std::atomic<int> paintsInWait{0};
    std::vector<KeyCode> pickClicks;
    std::wstring worksheetPath;
    std::vector<std::wstring> failures;
    std::function<void()> onPick;
    struct PathQuestion {
        bool save;
        std::wstring folder;
        std::wstring name;
    };
    std::vector<PathQuestion> pathQuestions;
    int saveQuestions = 0;
    SaveAnswer saveAnswer = SaveAnswer::DontSave;

    // The capture itself, on the scripted key state, instead of the answer 65.
    bool realPick = false;

    KeyCode PickKey(KeyCode pickClick) override {
        pickClicks.push_back(pickClick);
        if (realPick)
            return CLoopdeckDlg::PickKey(pickClick);
        if (onPick)
            onPick();
        return 65;
    }
    std::wstring AskWorksheetPath(bool save, const std::wstring& folder,
                                  const std::wstring& name) override {
        pathQuestions.push_back({save, folder, name});
        return worksheetPath;
    }
    // The stand-in for the task dialog: answers saveAnswer and counts.
    SaveAnswer AskSaveChanges(const SaveQuestion& question) override {
        ++saveQuestions;
        lastQuestion = question;
        return saveAnswer;
    }
    void ReportFailure(const std::wstring& what) override { failures.push_back(what); }
    SaveQuestion lastQuestion;

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        const bool inWait = Services().IsPausing();
        log.push_back({message, wParam, inWait});
        if (inWait && message == WM_PAINT)
            ++paintsInWait;
        return CLoopdeckDlg::HandleMessage(message, wParam, lParam);
    }
};

// Closes, for as long as it lives, every message box (or other dialog) that
// the owner opens, as a user would with OK; the modal loop of the box runs
// the thread timer that does it.
class BoxCloser {
public:
    explicit BoxCloser(HWND owner) {
        s_owner = owner;
        s_closed = 0;
        m_timer = ::SetTimer(nullptr, 0, 50, &BoxCloser::Tick);
    }
    ~BoxCloser() {
        ::KillTimer(nullptr, m_timer);
        s_owner = nullptr;
    }
    BoxCloser(const BoxCloser&) = delete;
    BoxCloser& operator=(const BoxCloser&) = delete;
    static int Closed() { return s_closed; }

private:
    static BOOL CALLBACK CloseOwned(HWND window, LPARAM) {
        if (::GetWindow(window, GW_OWNER) == s_owner && ::IsWindowVisible(window)) {
            ::PostMessageW(window, WM_COMMAND, IDOK, 0);
            ++s_closed;
        }
        return TRUE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        ::EnumThreadWindows(::GetCurrentThreadId(), &BoxCloser::CloseOwned, 0);
    }
    static inline HWND s_owner = nullptr;
    static inline int s_closed = 0;
    UINT_PTR m_timer = 0;
};

// Dispatches this thread's messages until `done` holds or `ms` have passed.
inline void PumpUntil(const std::function<bool()>& done, DWORD ms) {
    const DWORD start = ::GetTickCount();
    MSG msg;
    while (!done() && ::GetTickCount() - start < ms) {
        if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        } else {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
}

inline void Pump(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}

} // namespace loopdeck::test
