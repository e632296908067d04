// The dialog's icon in the notification area, by the messages it gets: the
// icon's callbacks and Explorer's TaskbarCreated, sent here as the
// notification area sends them.
//
// What Wine cannot show: Wine's explorer takes the icon (NIM_ADD succeeds
// under the tests' Xvfb), but where it draws it depends on its desktop (its
// own taskbar in a virtual desktop, an X11 tray when the display has one),
// and a bare Xvfb has neither to click on. So the tests send the callbacks
// that a click and the menu key would bring, in the form that Microsoft's
// documentation gives for NOTIFYICON_VERSION_4 (Shell_NotifyIconW and
// NOTIFYICONDATAW's uCallbackMessage: the event, NIN_SELECT, NIN_KEYSELECT
// or WM_CONTEXTMENU, in LOWORD(lParam), the icon's id in HIWORD(lParam),
// the anchor point in wParam; learn.microsoft.com/windows/win32/api/shellapi/
// nf-shellapi-shell_notifyiconw and ns-shellapi-notifyicondataw), and
// TaskbarCreated as "Taskbar Creation Notification" describes it
// (learn.microsoft.com/windows/win32/shell/taskbar). The menu's own modal
// loop (TrackPopupMenuEx) is the system's; the test chooses in its place.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "document/status_line.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/worksheet_helpers.h"
#include "tests/win32/test_dialog.h"
#include "ui/win32/resource.h"
#include "ui/win32/tray_icon.h"
#include "ui/win32/win32_util.h"

namespace loopdeck {
namespace {

// The menu is TrackPopupMenuEx's modal loop; the test chooses instead, and
// notes what the engine did while the menu was up.
class TrayDialog : public test::TestDialog {
public:
    TrayDialog() { trayIcon = true; }
    TrayCommand choice = TrayCommand::None;
    std::vector<TrayMenuItems> menus;
    POINT anchor{};
    bool playingUnderMenu = true;
    bool heldUnderMenu = false;

    TrayCommand ChooseFromTrayMenu(const TrayMenuItems& items, POINT at) override {
        menus.push_back(items);
        anchor = at;
        playingUnderMenu = Engine().IsPlaying();
        heldUnderMenu = Engine().IsHeld();
        return choice;
    }
};

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dlg = std::make_unique<TrayDialog>();
        m_window = m_dlg->Create();
        ASSERT_NE(m_window, nullptr);
        testing::Sheet sheet = testing::StartingSheet();
        testing::SheetMacro macro = testing::WithAttributes(worksheet::TriggerKeys{17, 112}, "");
        macro.events = {testing::Event(65, 1, 5, 5, 100), testing::Event(65, 0, 5, 5, 100)};
        sheet.macros = {macro};
        testing::Fill(m_dlg->Engine(), sheet);
    }

    // The icon's callback as the notification area sends it.
    void Callback(WORD event, short x = 40, short y = 50) {
        ::SendMessageW(m_window, kTrayMessage, MAKEWPARAM(x, y), MAKELPARAM(event, kTrayIconId));
    }
    // The macro plays, as after its trigger.
    void Play() {
        auto access = Inside(m_dlg->Engine());
        access.m_pCurMacro = std::move(access.m_macros[0]);
        access.m_macros.erase(access.m_macros.begin());
        access.m_bPlaying = true;
        Refresh();
        ASSERT_TRUE(m_dlg->Engine().IsPlaying());
    }
    void Refresh() { ::SendMessageW(m_window, WM_TIMER, kListRefreshTimer, 0); }
    std::wstring Status() { return WindowText(::GetDlgItem(m_window, IDC_STATUS)); }

    std::unique_ptr<TrayDialog> m_dlg;
    HWND m_window = nullptr;
};

// The setting is offered exactly while a notification area holds the icon.
TEST_F(TrayTest, TheSettingIsOfferedOnlyWithANotificationArea) {
    HWND setting = ::GetDlgItem(m_window, IDC_MINIMIZE_TO_TRAY);
    EXPECT_EQ(::IsWindowVisible(setting) != FALSE, m_dlg->Tray().Present());
    EXPECT_EQ(::IsDlgButtonChecked(m_window, IDC_MINIMIZE_TO_TRAY), BST_UNCHECKED)
        << "off by default";
    std::printf("   a notification area %s the icon\n",
                m_dlg->Tray().Present() ? "holds" : "does not hold");
    // Explorer started anew: the icon is added again, the setting follows.
    ::SendMessageW(m_window, TaskbarCreatedMessage(), 0, 0);
    EXPECT_EQ(::IsWindowVisible(setting) != FALSE, m_dlg->Tray().Present());
}

// The pictures of the modes load at both their sizes (16-colour images,
// PNG-compressed in the resources).
TEST(TrayIconsTest, EachPictureLoadsAtSixteenAndThirtyTwoPixels) {
    for (const int id : {IDR_MAINFRAME, IDI_TRAY_RECORDING, IDI_TRAY_PLAYING, IDI_TRAY_OFF}) {
        for (const int size : {16, 32}) {
            SCOPED_TRACE(::testing::Message() << "icon " << id << " at " << size);
            HICON icon = static_cast<HICON>(
                ::LoadImageW(ModuleInstance(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
            ASSERT_NE(icon, nullptr);
            ICONINFO info{};
            ASSERT_TRUE(::GetIconInfo(icon, &info));
            BITMAP bitmap{};
            ::GetObjectW(info.hbmMask, sizeof bitmap, &bitmap);
            EXPECT_EQ(bitmap.bmWidth, size);
            if (info.hbmColor != nullptr)
                ::DeleteObject(info.hbmColor);
            ::DeleteObject(info.hbmMask);
            ::DestroyIcon(icon);
        }
    }
}

TEST_F(TrayTest, OnlyTheIconsOwnClicksAndMenuAreRead) {
    struct Case {
        UINT message;
        LPARAM lParam;
        CTrayIcon::Event event;
    };
    const Case cases[] = {
        {kTrayMessage, MAKELPARAM(NIN_SELECT, kTrayIconId), CTrayIcon::Event::Click},
        {kTrayMessage, MAKELPARAM(NIN_KEYSELECT, kTrayIconId), CTrayIcon::Event::Click},
        {kTrayMessage, MAKELPARAM(WM_CONTEXTMENU, kTrayIconId), CTrayIcon::Event::Menu},
        {kTrayMessage, MAKELPARAM(WM_MOUSEMOVE, kTrayIconId), CTrayIcon::Event::None},
        {kTrayMessage, MAKELPARAM(WM_LBUTTONUP, kTrayIconId), CTrayIcon::Event::None},
        {kTrayMessage, MAKELPARAM(NIN_SELECT, kTrayIconId + 1), CTrayIcon::Event::None},
        {TaskbarCreatedMessage(), 0, CTrayIcon::Event::AreaBack},
        {WM_APP, MAKELPARAM(NIN_SELECT, kTrayIconId), CTrayIcon::Event::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTrayIcon::Read(c.message, c.lParam), c.event) << c.message << " " << c.lParam;
    const POINT at = CTrayIcon::Anchor(MAKEWPARAM(-20, 700));
    EXPECT_EQ(at.x, -20) << "a screen left of the main one";
    EXPECT_EQ(at.y, 700);
}

// The icon and its tip follow the mode, as the list and the status line do.
TEST_F(TrayTest, TheIconShowsTheModeAndTheStatusLineAsItsTip) {
    if (!m_dlg->Tray().Present())
        GTEST_SKIP() << "no notification area holds the icon";
    Refresh();
    EXPECT_EQ(m_dlg->Tray().State().Picture(), TrayPicture::Idle);
    EXPECT_EQ(Widen(m_dlg->Tray().State().Tip()), Status());
    Play();
    EXPECT_EQ(m_dlg->Tray().State().Picture(), TrayPicture::Playing);
    EXPECT_EQ(Widen(m_dlg->Tray().State().Tip()), Status());
    m_dlg->Flows().SwitchHotkeys(false);
    Refresh();
    EXPECT_EQ(m_dlg->Tray().State().Picture(), TrayPicture::HotkeysOff);
    EXPECT_EQ(m_dlg->Tray().State().Tip(), kHotkeysOffText);
}

// A click stops a playing macro, then shows and activates the window.
TEST_F(TrayTest, AClickStopsWhatPlaysAndBringsTheWindowBack) {
    for (WORD event : {WORD(NIN_SELECT), WORD(NIN_KEYSELECT)}) {
        SCOPED_TRACE(event);
        Play();
        ::ShowWindow(m_window, SW_MINIMIZE);
        Callback(event);
        EXPECT_FALSE(m_dlg->Engine().IsPlaying());
        EXPECT_FALSE(::IsIconic(m_window));
        EXPECT_TRUE(::IsWindowVisible(m_window));
        Play();
        Refresh();
        Callback(event);
        EXPECT_TRUE(m_dlg->Engine().IsIdle()) << "also when the window was up already";
    }
}

// The menu: a playing macro stops before it opens, the engine holds still
// under it, and the item chosen acts once it has closed.
TEST_F(TrayTest, TheMenuStopsWhatPlaysAndItsItemsAct) {
    Play();
    m_dlg->choice = TrayCommand::Hotkeys;
    Callback(WM_CONTEXTMENU, 300, 400);
    ASSERT_EQ(m_dlg->menus.size(), 1u);
    EXPECT_FALSE(m_dlg->playingUnderMenu) << "nothing plays into the menu";
    EXPECT_TRUE(m_dlg->heldUnderMenu);
    EXPECT_EQ(m_dlg->anchor.x, 300);
    EXPECT_EQ(m_dlg->anchor.y, 400);
    const TrayMenuItems& items = m_dlg->menus[0];
    EXPECT_STREQ(items[0].text, "Show Loopdeck");
    EXPECT_TRUE(items[1].checked && items[1].enabled);
    EXPECT_TRUE(items[2].enabled);
    EXPECT_FALSE(m_dlg->Flows().HotkeysOn());
    EXPECT_EQ(Status(), Widen(kHotkeysOffText));

    Callback(WM_CONTEXTMENU);
    ASSERT_EQ(m_dlg->menus.size(), 2u);
    EXPECT_FALSE(m_dlg->menus[1][1].checked) << "Hotkeys on, unchecked while off";
    EXPECT_TRUE(m_dlg->Flows().HotkeysOn());

    ::ShowWindow(m_window, SW_MINIMIZE);
    m_dlg->choice = TrayCommand::Show;
    Callback(WM_CONTEXTMENU);
    EXPECT_FALSE(::IsIconic(m_window));

    m_dlg->choice = TrayCommand::None;
    Callback(WM_CONTEXTMENU);
    EXPECT_TRUE(::IsWindow(m_window)) << "a menu closed without a choice does nothing";

    // Nothing unsaved: Exit ends at once, as the close box does.
    m_dlg->choice = TrayCommand::Exit;
    Callback(WM_CONTEXTMENU);
    EXPECT_FALSE(::IsWindow(m_window));
    EXPECT_EQ(m_dlg->saveQuestions, 0);
}

TEST_F(TrayTest, ExitAsksAsTheCloseBoxDoesWhenSomethingIsUnsaved) {
    // A change as a user makes one: a hotkey picked (the test dialog's pick answers 65).
    ::SendMessageW(m_window, WM_COMMAND, MAKEWPARAM(IDC_PICK_SETUP, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(m_window, IDC_PICK_SETUP)));
    ASSERT_TRUE(m_dlg->Document().IsChanged());
    m_dlg->saveAnswer = SaveAnswer::Cancel;
    m_dlg->choice = TrayCommand::Exit;
    Callback(WM_CONTEXTMENU);
    EXPECT_EQ(m_dlg->saveQuestions, 1);
    EXPECT_TRUE(::IsWindow(m_window)) << "Cancel keeps Loopdeck running";
    m_dlg->saveAnswer = SaveAnswer::DontSave;
    Callback(WM_CONTEXTMENU);
    EXPECT_EQ(m_dlg->saveQuestions, 2);
    EXPECT_FALSE(::IsWindow(m_window));
}

// With the setting on, the minimized window leaves the taskbar; a click, or
// a second start of Loopdeck, brings it back.
TEST_F(TrayTest, MinimizedIntoTheNotificationAreaTheWindowComesBack) {
    if (!m_dlg->Tray().Present())
        GTEST_SKIP() << "no notification area holds the icon: the setting is not offered";
    ::CheckDlgButton(m_window, IDC_MINIMIZE_TO_TRAY, BST_CHECKED);
    ::SendMessageW(m_window, WM_COMMAND, MAKEWPARAM(IDC_MINIMIZE_TO_TRAY, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(m_window, IDC_MINIMIZE_TO_TRAY)));
    EXPECT_TRUE(m_dlg->Document().CurrentSettings().minimizeToTray);
    ::ShowWindow(m_window, SW_MINIMIZE);
    EXPECT_FALSE(::IsWindowVisible(m_window)) << "no taskbar button while minimized";
    Callback(NIN_SELECT);
    EXPECT_TRUE(::IsWindowVisible(m_window));
    EXPECT_FALSE(::IsIconic(m_window));
}

} // namespace
} // namespace loopdeck
