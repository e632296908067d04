// The waits for all keys up, inside a real handler of the dialog: while one
// lasts, the thread answers other threads' sent messages and paints, and
// nothing runs the engine again: no tick, no command, no input. Commands and
// close requests that arrived are handled once the handler has returned.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "app/windows/single_copy.h"
#include "tests/win32/test_dialog.h"
#include "ui/win32/resource.h"

namespace loopdeck {
namespace {

constexpr KeyCode kHeld = 135; // F24: held down by the test, so the wait lasts
constexpr UINT_PTR kForeignTimer = 77;

// Clean's reset waits until every key is up; while it waits, `during` runs on
// another thread, and the key comes up when it returns.
void CleanWhileAKeyIsHeld(test::TestDialog& dlg, const std::function<void(HWND)>& during) {
    HWND window = dlg.GetSafeHwnd();
    dlg.services.heldKey = kHeld;
    std::thread other([&dlg, window, during] {
        during(window);
        dlg.services.heldKey = 0;
    });
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_CLEAN, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(window, IDC_CLEAN)));
    other.join();
}

bool Answered(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 5000, &result) != 0;
}

TEST(WaitTest, AnswersSentMessagesAndPaintsButRunsNothingOfTheEngine) {
    test::TestDialog dlg;
    ASSERT_NE(dlg.Create(), nullptr);
    HWND window = dlg.GetSafeHwnd();
    test::Pump(100);
    // A timer of the dialog's that is due all through the wait.
    ::SetTimer(window, kForeignTimer, 1, nullptr);
    dlg.log.clear();

    bool textAnswered = false, commandAnswered = false, closeAnswered = false;
    CleanWhileAKeyIsHeld(dlg, [&](HWND w) {
        wchar_t caption[64] = {};
        // Answered only once the dialog's thread is in the wait: it was inside
        // the Clean handler before this thread began.
        textAnswered = Answered(w, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(caption));
        ::PostMessageW(w, WM_KEYDOWN, 'A', 0);
        ::PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        commandAnswered = Answered(w, WM_COMMAND, MAKEWPARAM(IDC_PICK_SETUP, BN_CLICKED), 0);
        closeAnswered = Answered(w, WM_CLOSE, 0, 0);
        ::InvalidateRect(w, nullptr, TRUE);
        const DWORD start = ::GetTickCount();
        while (dlg.paintsInWait == 0 && ::GetTickCount() - start < 5000)
            ::Sleep(10);
        ::Sleep(100); // timer ticks fall due meanwhile
    });
    EXPECT_TRUE(textAnswered);
    EXPECT_TRUE(commandAnswered);
    EXPECT_TRUE(closeAnswered);
    EXPECT_GT(dlg.paintsInWait, 0) << "the dialog was painted during the wait";

    for (const test::LoggedMessage& m : dlg.log) {
        if (!m.inWait)
            continue;
        const bool engineWork = m.message == WM_TIMER || m.message == WM_COMMAND ||
                                m.message == WM_SYSCOMMAND || m.message == WM_CLOSE ||
                                (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) ||
                                (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST);
        EXPECT_FALSE(engineWork) << "message 0x" << std::hex << m.message
                                 << " was handled during the wait";
    }
    EXPECT_TRUE(dlg.pickClicks.empty());

    // After the wait: the held command runs, then the close ends the dialog.
    test::PumpUntil([&] { return !::IsWindow(window); }, 5000);
    EXPECT_FALSE(::IsWindow(window)) << "the close request was lost";
    EXPECT_EQ(dlg.pickClicks, std::vector<KeyCode>{0});
    std::vector<UINT> after;
    for (const test::LoggedMessage& m : dlg.log) {
        const bool click = m.message == WM_COMMAND && HIWORD(m.wParam) == BN_CLICKED;
        if (!m.inWait && (click || m.message == WM_CLOSE))
            after.push_back(m.message);
    }
    // The Clean that waited, then what was held, in the order it came.
    EXPECT_EQ(after, (std::vector<UINT>{WM_COMMAND, WM_COMMAND, WM_CLOSE, WM_COMMAND}));
}

// A second copy's request reaches the running one in the middle of a pick's
// wait, and brings it back from the taskbar.
TEST(WaitTest, ASecondCopyBringsTheDialogBackDuringAWait) {
    test::TestDialog dlg;
    ASSERT_NE(dlg.Create(), nullptr);
    HWND window = dlg.GetSafeHwnd();
    ::ShowWindow(window, SW_MINIMIZE);
    test::Pump(100);
    ASSERT_TRUE(::IsIconic(window));

    bool found = false, restoredInWait = false;
    CleanWhileAKeyIsHeld(dlg, [&](HWND w) {
        wchar_t caption[64] = {};
        Answered(w, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(caption)); // in the wait now
        found = FindRunningCopy() == w;
        ShowRunningCopy(0);
        const DWORD start = ::GetTickCount();
        while (::IsIconic(w) && ::GetTickCount() - start < 5000)
            ::Sleep(10);
        restoredInWait = !::IsIconic(w);
    });
    EXPECT_TRUE(found);
    EXPECT_TRUE(restoredInWait);
}

} // namespace
} // namespace loopdeck
