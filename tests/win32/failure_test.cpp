// A failure that escapes a handler (memory exhausted, say) ends that handler
// only: the keys that playback holds are released, the user is told, and the
// program goes on in Idle with its macros.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "platform/win32/last_resort.h"
#include "tests/support/engine_test_access.h"
#include "tests/win32/test_dialog.h"
#include "ui/win32/resource.h"

namespace loopdeck {
namespace {

constexpr KeyCode kPlaybackHolds = 'A';
using SentKeys = std::vector<std::pair<KeyCode, bool>>;

std::unique_ptr<CMacro> MacroWithTrigger(KeyCode key) {
    auto macro = std::make_unique<CMacro>(KeySlots{key, 0, 0, 0, 0});
    macro->m_events.push_back({kPlaybackHolds, 1, 5, 5, 10});
    macro->m_events.push_back({kPlaybackHolds, 0, 5, 5, 10});
    return macro;
}

// Playing the macro of F1, half-way: its press of A is sent, its release not
// yet; another macro waits in the store.
void StartPlaying(CMacroEngine& engine) {
    Inside(engine).m_macros.push_back(MacroWithTrigger(VK_F2));
    Inside(engine).m_pCurMacro = MacroWithTrigger(VK_F1);
    Inside(engine).m_bPlaying = true;
    Inside(engine).m_posPlay = 1;
    Inside(engine).m_pressedKeys.push_back(kPlaybackHolds);
}

class FailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(m_dlg.Create(), nullptr);
        m_window = m_dlg.GetSafeHwnd();
        StartPlaying(m_dlg.Engine());
        m_dlg.services.sentKeys.clear();
        m_dlg.services.timerCalls.clear();
    }

    void ExpectRecoveredInIdle() {
        CMacroEngine& engine = m_dlg.Engine();
        EXPECT_TRUE(::IsWindow(m_window)) << "the dialog ended";
        EXPECT_TRUE(engine.IsIdle());
        EXPECT_EQ(Inside(engine).m_pCurMacro, nullptr);
        EXPECT_EQ(Inside(engine).m_macros.size(), 2u) << "the macros are kept";
        const auto released = std::make_pair(kPlaybackHolds, true);
        EXPECT_EQ(m_dlg.services.sentKeys, SentKeys{released});
        ASSERT_FALSE(m_dlg.services.timerCalls.empty());
        EXPECT_EQ(m_dlg.services.timerCalls.back(), std::make_pair(TIMER_IDLE, true));
        ASSERT_EQ(m_dlg.failures.size(), 1u);
        EXPECT_NE(m_dlg.failures[0].find(L"bad_alloc"), std::wstring::npos) << m_dlg.failures[0];
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(m_window, IDC_LOAD)));

        // And the program goes on: the next tick runs and fails no more.
        ::SendMessageW(m_window, WM_TIMER, TIMER_IDLE, 0);
        EXPECT_EQ(m_dlg.failures.size(), 1u);
        EXPECT_TRUE(::IsWindow(m_window));
    }

    test::TestDialog m_dlg;
    HWND m_window = nullptr;
};

TEST_F(FailureTest, AThrowInATickReleasesTheKeysAndGoesOnInIdle) {
    m_dlg.services.failAtNextPoll = true; // the stop test polls the trigger
    ::SendMessageW(m_window, WM_TIMER, TIMER_IDLE, 0);
    ExpectRecoveredInIdle();
}

TEST_F(FailureTest, AThrowInLoadReleasesTheKeysAndGoesOnInIdle) {
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    m_dlg.worksheetPath = std::wstring(folder) + L"loopdeck-failure-test.ws";
    FILE* out = _wfopen(m_dlg.worksheetPath.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::fputs("*120\r\n**121\r\n", out);
    std::fclose(out);

    m_dlg.services.failAtNextTimerStop = true; // the reset's first step
    ::SendMessageW(m_window, WM_COMMAND, MAKEWPARAM(IDC_LOAD, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(m_window, IDC_LOAD)));
    ExpectRecoveredInIdle();
    ::DeleteFileW(m_dlg.worksheetPath.c_str());
}

// What no handler can catch ends the process; the filter and the terminate
// handler release the held keys first, once.
TEST(LastResortTest, ReleasesThePlaybacksKeysOnce) {
    test::ScriptedServices services;
    CMacroEngine engine(services);
    StartPlaying(engine);
    {
        CLastResortRelease guard(
            [](void* e) noexcept { static_cast<CMacroEngine*>(e)->ReleaseKeysBeforeExit(); }, &engine);
        ReleaseHeldKeysBeforeExit();
        ReleaseHeldKeysBeforeExit();
    }
    const auto released = std::make_pair(kPlaybackHolds, true);
    EXPECT_EQ(services.sentKeys, SentKeys{released});

    // Without the guard, or after it, nothing is released.
    Inside(engine).m_pressedKeys.push_back(kPlaybackHolds);
    ReleaseHeldKeysBeforeExit();
    EXPECT_EQ(services.sentKeys.size(), 1u);
}

} // namespace
} // namespace loopdeck
