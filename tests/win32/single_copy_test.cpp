// One copy per session: the second finds the first by the mark of its own
// on the dialog, not by a caption that a pick or a message box shares.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/windows/single_copy.h"
#include "tests/win32/test_dialog.h"

namespace loopdeck {
namespace {

TEST(SingleCopyTest, OnlyTheFirstHoldsTheSessionsName) {
    {
        CSingleCopy first;
        EXPECT_TRUE(first.IsFirst());
        CSingleCopy second;
        EXPECT_FALSE(second.IsFirst());
    }
    CSingleCopy again; // the first copy has ended
    EXPECT_TRUE(again.IsFirst());
}

TEST(SingleCopyTest, FindsTheRunningDialogByItsMarkWhateverItsCaption) {
    EXPECT_EQ(FindRunningCopy(), nullptr);
    EXPECT_FALSE(ShowRunningCopy(0));
    // A window that only looks like the program is not taken for it.
    HWND lookalike = ::CreateWindowExW(0, L"#32770", L"Loopdeck", WS_POPUP, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
    EXPECT_EQ(FindRunningCopy(), nullptr);
    {
        test::TestDialog dlg;
        ASSERT_NE(dlg.Create(), nullptr);
        ::SetWindowTextW(dlg.GetSafeHwnd(), L"Press any key ......");
        EXPECT_EQ(FindRunningCopy(), dlg.GetSafeHwnd());
    }
    EXPECT_EQ(FindRunningCopy(), nullptr) << "the mark goes with the dialog";
    ::DestroyWindow(lookalike);
}

TEST(SingleCopyTest, ASecondCopyBringsAMinimizedDialogBack) {
    test::TestDialog dlg;
    ASSERT_NE(dlg.Create(), nullptr);
    HWND window = dlg.GetSafeHwnd();
    ::ShowWindow(window, SW_MINIMIZE);
    test::Pump(100);
    ASSERT_TRUE(::IsIconic(window));
    EXPECT_TRUE(ShowRunningCopy(0));
    test::PumpUntil([&] { return !::IsIconic(window); }, 5000);
    EXPECT_FALSE(::IsIconic(window));
}

} // namespace
} // namespace loopdeck
