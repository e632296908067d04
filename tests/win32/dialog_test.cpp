// In-process tests of the window side: they create the main dialog from the
// program's own templates and look at what another process cannot see under
// Wine (the system menu, the About box's template, enabling of controls).
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/engine_test_access.h"
#include "tests/win32/test_dialog.h"
#include "ui/win32/loopdeck_dlg.h"
#include "ui/win32/resource.h"
#include "ui/win32/win32_util.h"

#include "loopdeck_version.h"

namespace loopdeck {
namespace {

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

LONG StyleOf(HWND window) {
    return static_cast<LONG>(::GetWindowLongPtrW(window, GWL_STYLE));
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = m_dlg.Create();
        ASSERT_NE(m_window, nullptr) << "the dialog could not be created (no display?)";
    }
    void TearDown() override {
        if (::IsWindow(m_window))
            ::DestroyWindow(m_window);
    }

    HWND Control(int id) const { return ::GetDlgItem(m_window, id); }

    CLoopdeckDlg m_dlg;
    HWND m_window = nullptr;
};

// The note's band is there only while the note says something: without it
// the list begins right under the worksheet line, and keeps its bottom.
TEST_F(DialogTest, TheListMovesUpUnderTheWorksheetLineWhileThereIsNoNote) {
    const auto rectOf = [this](int id) {
        RECT r{};
        ::GetWindowRect(Control(id), &r);
        ::MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    const RECT line = rectOf(IDC_WORKSHEET);
    const RECT quiet = rectOf(IDC_MACRO_LIST);
    EXPECT_FALSE(::IsWindowVisible(Control(IDC_NOTE)));
    EXPECT_LT(quiet.top - line.bottom, line.bottom - line.top) << "no empty band";

    m_dlg.ShowNote("The worksheet's hotkeys were not taken.");
    EXPECT_TRUE(::IsWindowVisible(Control(IDC_NOTE)));
    const RECT note = rectOf(IDC_NOTE);
    const RECT noted = rectOf(IDC_MACRO_LIST);
    EXPECT_GE(noted.top, note.bottom);
    EXPECT_EQ(noted.bottom, quiet.bottom);

    m_dlg.ShowNote({});
    EXPECT_FALSE(::IsWindowVisible(Control(IDC_NOTE)));
    EXPECT_EQ(rectOf(IDC_MACRO_LIST).top, quiet.top);
}

TEST_F(DialogTest, StartsWithTheDefaultHotkeysAndItsCaption) {
    EXPECT_EQ(WindowText(m_window), L"Loopdeck");
    EXPECT_EQ(WindowText(Control(IDC_SETUP_KEY)), L"144");
    EXPECT_EQ(WindowText(Control(IDC_CLEAN_KEY)), L"145");
    const LONG style = StyleOf(m_window);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(::GetWindowLongPtrW(m_window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
}

// The dialog opens in the middle of its screen, not at its top-left corner.
TEST_F(DialogTest, OpensCentredOnTheScreen) {
    RECT window{};
    ASSERT_TRUE(::GetWindowRect(m_window, &window));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT& work = monitor.rcWork;
    EXPECT_NEAR((window.left + window.right) / 2, (work.left + work.right) / 2, 2);
    EXPECT_NEAR((window.top + window.bottom) / 2, (work.top + work.bottom) / 2, 2);
}

TEST_F(DialogTest, ControlsStandInTemplateOrderWithTheirTextsAndStyles) {
    struct Expected {
        int id;
        const wchar_t* cls;
        const wchar_t* text;
        LONG mustHave;
        LONG mustLack;
    };
    const std::vector<Expected> expected = {
        {IDC_PICK_SETUP, L"Button", L"...", WS_TABSTOP, BS_DEFPUSHBUTTON},
        {IDC_PICK_CLEAN, L"Button", L"...", WS_TABSTOP, BS_DEFPUSHBUTTON},
        {IDC_LOAD, L"Button", L"Load", WS_TABSTOP, 0},
        {IDC_SAVE, L"Button", L"Save", WS_TABSTOP, 0},
        {IDC_SAVE_AS, L"Button", L"Save As...", WS_TABSTOP, BS_DEFPUSHBUTTON},
        {IDC_CLEAN, L"Button", L"Clean", WS_TABSTOP, 0},
        {IDOK, L"Button", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
        {IDC_STATIC, L"Static", L"Setup :", WS_GROUP | SS_RIGHT, 0},
        {IDC_STATIC, L"Static", L"Clean :", WS_GROUP | SS_RIGHT, 0},
        {IDC_SETUP_KEY, L"Edit", L"144", ES_READONLY | ES_NUMBER | ES_AUTOHSCROLL, WS_TABSTOP},
        {IDC_CLEAN_KEY, L"Edit", L"145", ES_READONLY | ES_NUMBER | ES_AUTOHSCROLL, WS_TABSTOP},
        {IDC_SETUP_NAME, L"Static", L"Num Lock", SS_NOPREFIX, WS_TABSTOP},
        {IDC_CLEAN_NAME, L"Static", L"Scroll Lock", SS_NOPREFIX, WS_TABSTOP},
        {IDC_WORKSHEET, L"Static", L"No worksheet", SS_NOPREFIX | SS_PATHELLIPSIS, WS_TABSTOP},
        {IDC_NOTE, L"Static", L"", SS_NOPREFIX, WS_TABSTOP},
        {IDC_MACRO_LIST, L"SysListView32", L"",
         LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, 0},
        {IDC_PLAY_ONCE, L"Button", L"Play once", WS_TABSTOP, BS_DEFPUSHBUTTON},
        {IDC_RENAME, L"Button", L"Rename...", WS_TABSTOP, BS_DEFPUSHBUTTON},
        {IDC_DELETE, L"Button", L"Delete", WS_TABSTOP, BS_DEFPUSHBUTTON},
        {IDC_PROPERTIES, L"Button", L"Properties...", WS_TABSTOP, BS_DEFPUSHBUTTON},
        {IDC_STATUS, L"Static",
         L"Press Num Lock, then the keys for a new trigger, to record a macro", SS_NOPREFIX,
         WS_TABSTOP},
        // Check boxes that the dialog checks, not their clicks.
        {IDC_HOTKEYS_ON, L"Button", L"Hotkeys on", WS_TABSTOP | BS_CHECKBOX, BS_DEFPUSHBUTTON},
        {IDC_RECORD_MOVES, L"Button", L"Record mouse movement", WS_TABSTOP | BS_CHECKBOX,
         BS_DEFPUSHBUTTON},
        {IDC_MINIMIZE_TO_TRAY, L"Button", L"Minimize to the notification area",
         BS_AUTOCHECKBOX | WS_TABSTOP, 0},
    };
    HWND child = ::GetWindow(m_window, GW_CHILD);
    for (const Expected& e : expected) {
        ASSERT_NE(child, nullptr) << "missing control " << e.id;
        SCOPED_TRACE(testing::Message() << "control " << e.id);
        EXPECT_EQ(::GetDlgCtrlID(child) & 0xFFFF, e.id & 0xFFFF); // -1 is stored as a WORD
        EXPECT_EQ(ClassOf(child), e.cls);
        EXPECT_EQ(WindowText(child), e.text);
        EXPECT_EQ(StyleOf(child) & e.mustHave, e.mustHave);
        EXPECT_EQ(StyleOf(child) & e.mustLack, 0);
        if (ClassOf(child) == L"Edit") {
            // The dialog manager turns an edit's border into a sunken client edge.
            const bool border = (StyleOf(child) & WS_BORDER) ||
                                (::GetWindowLongPtrW(child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
            EXPECT_TRUE(border);
        }
        child = ::GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr) << "more controls than the template has";
}

// The switches' texts show whole beside their boxes in the dialog's font as
// it is drawn here (Wine's fonts run wider than Windows' own).
TEST_F(DialogTest, TheSwitchesShowTheirTextsWhole) {
    for (int id : {IDC_HOTKEYS_ON, IDC_RECORD_MOVES}) {
        HWND box = Control(id);
        ASSERT_NE(box, nullptr) << id;
        const std::wstring text = WindowText(box);
        HDC dc = ::GetDC(box);
        const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(box, WM_GETFONT, 0, 0));
        const HGDIOBJ old = ::SelectObject(dc, font);
        RECT need{};
        ::DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE);
        ::SelectObject(dc, old);
        ::ReleaseDC(box, dc);
        RECT has{};
        ::GetClientRect(box, &has);
        // The box and the gap after it.
        const int mark = ::GetSystemMetrics(SM_CXMENUCHECK) + 4;
        EXPECT_LE(need.right + mark, has.right) << Narrow(text);
    }
}

TEST_F(DialogTest, SystemMenuLosesMaximizeAndSizeAndEndsWithTheAboutItem) {
    HMENU menu = ::GetSystemMenu(m_window, FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(::GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(::GetMenuState(menu, SC_SIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_NE(::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_NE(::GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));

    const int count = ::GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    EXPECT_TRUE(::GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(::GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
    wchar_t text[64] = {};
    ::GetMenuStringW(menu, static_cast<UINT>(count - 1), text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"About Loopdeck(&A)...");
}

TEST_F(DialogTest, EnableSettingsSwitchesTheEditsSaveAndLoadOnly) {
    const int settings[] = {IDC_CLEAN_KEY, IDC_SETUP_KEY, IDC_SAVE,
                            IDC_SAVE_AS,   IDC_LOAD,      IDC_RECORD_MOVES};
    const int others[] = {IDC_PICK_SETUP, IDC_PICK_CLEAN, IDC_CLEAN, IDOK, IDC_HOTKEYS_ON};

    m_dlg.EnableSettings(false);
    for (int id : settings)
        EXPECT_FALSE(::IsWindowEnabled(Control(id))) << id;
    for (int id : others)
        EXPECT_TRUE(::IsWindowEnabled(Control(id))) << id;

    m_dlg.EnableSettings(true);
    for (int id : settings)
        EXPECT_TRUE(::IsWindowEnabled(Control(id))) << id;
}

TEST_F(DialogTest, CleanWhileDefiningReturnsToIdleWithTheSettingsEnabled) {
    // Defining as the idle tick enters it: settings greyed, recording flag set.
    CMacroEngine& engine = m_dlg.Engine();
    Inside(engine).m_bRecording = true;
    m_dlg.EnableSettings(false);

    ::SendMessageW(m_window, WM_COMMAND, MAKEWPARAM(IDC_CLEAN, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Control(IDC_CLEAN)));

    EXPECT_TRUE(engine.IsIdle());
    EXPECT_TRUE(::IsWindowEnabled(Control(IDC_SAVE)));
    EXPECT_TRUE(::IsWindowEnabled(Control(IDC_LOAD)));
    EXPECT_EQ(WindowText(Control(IDC_SETUP_KEY)), L"144");
}

TEST_F(DialogTest, DataExchangeWritesBothCodesAsUnsignedDecimals) {
    m_dlg.Engine().SetSetupKey(113);
    m_dlg.Engine().SetCleanKey(255);
    m_dlg.UpdateData(FALSE);
    EXPECT_EQ(WindowText(Control(IDC_SETUP_KEY)), L"113");
    EXPECT_EQ(WindowText(Control(IDC_CLEAN_KEY)), L"255");
    // Each code's name stands beside it; a code without a name shows none.
    EXPECT_EQ(WindowText(Control(IDC_SETUP_NAME)), L"F2");
    EXPECT_EQ(WindowText(Control(IDC_CLEAN_NAME)), L"");

    // Back from the edits: what the program wrote reads back unchanged.
    ::SetWindowTextW(Control(IDC_SETUP_KEY), L"27");
    EXPECT_TRUE(m_dlg.UpdateData(TRUE));
    EXPECT_EQ(m_dlg.Engine().SetupKey(), 27);
    EXPECT_EQ(m_dlg.Engine().CleanKey(), 255);
}

// The answer to a key prompt reaches the dialog's queue while the capture
// polls; none of it may act on the dialog afterwards.
TEST_F(DialogTest, InputThatAnsweredAPromptIsDiscarded) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&msg); // painting validates; a bare peek would see WM_PAINT forever
    ::PostMessageW(m_window, WM_KEYDOWN, VK_ESCAPE, 0);
    ::PostMessageW(m_window, WM_KEYUP, VK_RETURN, 0);
    ::PostMessageW(Control(IDC_CLEAN), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    ::PostMessageW(Control(IDC_CLEAN), WM_LBUTTONUP, 0, 0);
    ::PostMessageW(m_window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    ::PostMessageW(m_window, WM_RBUTTONUP, 0, 0);
    ::PostMessageW(m_window, WM_APP, 7, 0); // not input: stays

    DiscardInputMessages();

    std::vector<UINT> left;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_PAINT && msg.message != WM_TIMER)
            left.push_back(msg.message);
        else
            ::DispatchMessageW(&msg);
    }
    EXPECT_EQ(left, std::vector<UINT>{WM_APP});
}

// The About box's dialog template as the program holds it, or null.
const WORD* AboutTemplate() {
    HRSRC found = ::FindResourceExW(nullptr, MAKEINTRESOURCEW(5) /* RT_DIALOG */,
                                    MAKEINTRESOURCEW(IDD_ABOUTBOX),
                                    MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (found == nullptr)
        return nullptr;
    return static_cast<const WORD*>(::LockResource(::LoadResource(nullptr, found)));
}

// Reads the About box's classic template: style, point size and font name.
TEST(AboutTemplateTest, UsesTheShellDialogFont) {
    const WORD* words = AboutTemplate();
    ASSERT_NE(words, nullptr);
    const auto* header = reinterpret_cast<const DLGTEMPLATE*>(words);
    ASSERT_NE(words[1], 0xFFFF) << "an extended template, not a classic one";
    EXPECT_TRUE(header->style & DS_SETFONT);
    EXPECT_TRUE(header->style & DS_MODALFRAME);
    EXPECT_EQ(header->cx, 235);
    EXPECT_EQ(header->cy, 59);

    // After the fixed header: menu, class and caption, then the point size
    // and the font name.
    const WORD* p = words + sizeof(DLGTEMPLATE) / sizeof(WORD);
    auto skipText = [&p] {
        if (*p == 0xFFFF) {
            p += 2;
            return;
        }
        while (*p++ != 0) {
        }
    };
    skipText(); // menu
    skipText(); // class
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(p)), L"About Loopdeck");
    skipText(); // caption
    EXPECT_EQ(*p++, 8);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(p)), L"MS Shell Dlg");
}

// The About box's controls as the template stores them: the resource compiler
// drops a statement's default styles when styles are given, and ignores the
// size of an ICON statement.
TEST(AboutTemplateTest, StoresItsControlsWithTheirPlacesAndStyles) {
    const WORD* words = AboutTemplate();
    ASSERT_NE(words, nullptr);
    const auto* header = reinterpret_cast<const DLGTEMPLATE*>(words);

    const WORD* p = words + sizeof(DLGTEMPLATE) / sizeof(WORD);
    // A name or an ordinal (0xFFFF, then the number), as text for the table.
    auto readText = [&p]() -> std::wstring {
        if (*p == 0xFFFF) {
            const WORD ordinal = p[1];
            p += 2;
            return L"#" + std::to_wstring(ordinal);
        }
        std::wstring text(reinterpret_cast<const wchar_t*>(p));
        p += text.size() + 1;
        return text;
    };
    auto alignToDword = [&p, words] {
        if ((p - words) % 2 != 0)
            ++p;
    };
    readText(); // menu
    readText(); // class
    readText(); // caption
    ++p;        // point size
    readText(); // font name

    struct Expected {
        int id;
        const wchar_t* cls;
        std::wstring text;
        short x, y, cx, cy;
        DWORD mustHave;
        DWORD mustLack;
    };
    const std::vector<Expected> expected = {
        {IDC_STATIC, L"Static", L"#" + std::to_wstring(IDR_MAINFRAME), 11, 17, 20, 20,
         WS_CHILD | WS_VISIBLE | SS_ICON, WS_GROUP},
        {IDC_VERSION, L"Static", L"Loopdeck Version", 40, 10, 119, 8,
         WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX, 0},
        {IDC_STATIC, L"Static", L"Records keys and clicks into macros and plays them back.", 40, 25,
         185, 8, WS_CHILD | WS_VISIBLE | WS_GROUP, 0},
        {IDOK, L"Button", L"OK", 178, 7, 50, 14,
         WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
        {IDC_CREDIT, L"Static", L"", 40, 40, 185, 8, WS_CHILD | WS_VISIBLE | WS_GROUP, 0},
    };
    ASSERT_EQ(header->cdit, expected.size());
    for (const Expected& e : expected) {
        alignToDword();
        const auto* item = reinterpret_cast<const DLGITEMTEMPLATE*>(p);
        p += sizeof(DLGITEMTEMPLATE) / sizeof(WORD);
        // A predefined class by its ordinal or by its name, in any case.
        std::wstring cls = readText();
        if (cls == L"#128")
            cls = L"Button";
        if (cls == L"#130")
            cls = L"Static";
        const std::wstring text = readText();
        const WORD extra = *p++;
        p += (extra + 1) / 2;
        SCOPED_TRACE(testing::Message() << "control at " << e.x << ", " << e.y);
        EXPECT_EQ(item->id, static_cast<WORD>(e.id));
        EXPECT_EQ(_wcsicmp(cls.c_str(), e.cls), 0) << "class " << testing::PrintToString(cls);
        EXPECT_EQ(text, e.text);
        EXPECT_EQ(item->x, e.x);
        EXPECT_EQ(item->y, e.y);
        EXPECT_EQ(item->cx, e.cx);
        EXPECT_EQ(item->cy, e.cy);
        // SS_ICON is a value of the static's type field, not a flag.
        if (_wcsicmp(cls.c_str(), L"Static") == 0) {
            EXPECT_EQ(item->style & SS_TYPEMASK, e.mustHave & SS_TYPEMASK);
        }
        EXPECT_EQ(item->style & e.mustHave, e.mustHave);
        EXPECT_EQ(item->style & e.mustLack, 0u);
    }
}

TEST(ResourcesTest, AreTaggedEnglishUnitedStates) {
    const WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    ASSERT_EQ(english, 1033);
    struct Entry {
        LPCWSTR type;
        LPCWSTR name;
    };
    const Entry entries[] = {
        {MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(IDD_LOOPDECK_DIALOG)},
        {MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(IDD_ABOUTBOX)},
        {MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(IDR_MAINFRAME)},        // RT_GROUP_ICON
        {MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(IDS_ABOUTBOX / 16 + 1)}, // RT_STRING block
    };
    for (const Entry& e : entries)
        EXPECT_NE(::FindResourceExW(nullptr, e.type, e.name, english), nullptr)
            << reinterpret_cast<UINT_PTR>(e.name);
    EXPECT_EQ(LoadStringResource(IDS_ABOUTBOX), L"About Loopdeck(&A)...");
    EXPECT_FALSE(LoadStringResource(IDS_CREDIT).empty());
}

// The About item opens the box with the version and the credit line; its OK
// ends it. A thread timer, dispatched by the box's modal loop, looks inside.
struct AboutSeen {
    std::wstring version;
    std::wstring credit;
    bool found = false;
};
AboutSeen g_aboutSeen;

BOOL CALLBACK ReadAboutBox(HWND window, LPARAM) {
    if (WindowText(window) != L"About Loopdeck")
        return TRUE;
    g_aboutSeen.found = true;
    g_aboutSeen.credit = WindowText(::GetDlgItem(window, IDC_CREDIT));
    for (HWND child = ::GetWindow(window, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (WindowText(child).rfind(L"Loopdeck Version", 0) == 0)
            g_aboutSeen.version = WindowText(child);
    }
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return FALSE;
}

void CALLBACK LookForAbout(HWND, UINT, UINT_PTR id, DWORD) {
    ::EnumThreadWindows(::GetCurrentThreadId(), ReadAboutBox, 0);
    if (g_aboutSeen.found)
        ::KillTimer(nullptr, id);
}

TEST_F(DialogTest, AboutItemOpensTheBoxWithTheCreditLine) {
    g_aboutSeen = {};
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, LookForAbout);
    ::SendMessageW(m_window, WM_SYSCOMMAND, IDM_ABOUTBOX, 0); // returns when the box ends
    ::KillTimer(nullptr, timer);
    ASSERT_TRUE(g_aboutSeen.found);
    EXPECT_EQ(g_aboutSeen.version, L"Loopdeck Version " LOOPDECK_VERSION_W);
    EXPECT_EQ(g_aboutSeen.credit, LoadStringResource(IDS_CREDIT));
    EXPECT_TRUE(::IsWindowEnabled(m_window)) << "the dialog is usable again";
}

// Load holds the engine under its dialogs and leaves it in Idle with the
// settings enabled; a file that cannot be opened changes nothing.
TEST(LoadTest, ComesBackToIdleWithTheSettingsEnabled) {
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    const std::wstring file = std::wstring(folder) + L"loopdeck-load-test.ws";
    FILE* out = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::fputs("*120\r\n**121\r\n***17,65\r\n65,1,5,5,10\r\n65,0,5,5,10\r\n", out);
    std::fclose(out);

    struct Case {
        const wchar_t* name;
        std::wstring path;
        bool idleAfter;
        const wchar_t* setupKeyAfter;
    };
    const Case cases[] = {
        {L"a worksheet", file, true, L"120"},
        {L"a file that is not there", file + L".missing", true, L"144"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        test::TestDialog dlg;
        ASSERT_NE(dlg.Create(), nullptr);
        HWND window = dlg.GetSafeHwnd();
        CMacroEngine& engine = dlg.Engine();
        dlg.worksheetPath = c.path;
        test::BoxCloser closer(window); // the error box of the missing file

        ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_LOAD, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(window, IDC_LOAD)));

        EXPECT_EQ(engine.IsIdle(), c.idleAfter);
        EXPECT_FALSE(engine.IsHeld()) << "the hold ends with the Load";
        EXPECT_EQ(WindowText(::GetDlgItem(window, IDC_SETUP_KEY)), c.setupKeyAfter);
        for (int id : {IDC_CLEAN_KEY, IDC_SETUP_KEY, IDC_SAVE, IDC_LOAD})
            EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(window, id)) != FALSE, c.idleAfter) << id;
    }
    ::DeleteFileW(file.c_str());
}

TEST(PickClickTest, TheClickingButtonIsThePhysicalOne) {
    struct Case {
        bool fromMouse;
        bool swapped;
        KeyCode code;
    };
    const Case cases[] = {
        {true, false, kLeftButton},
        {true, true, kRightButton}, // the right button makes left clicks
        {false, false, 0},
        {false, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhysicalClickButton(c.fromMouse, c.swapped), c.code)
            << c.fromMouse << " " << c.swapped;
}

// The pick handlers learn which button clicked "..." (the recorder may have
// logged its press), and 0 when the button was worked some other way.
TEST(PickClickTest, APickKnowsWhetherAMouseClickStartedIt) {
    const KeyCode mouse = PhysicalClickButton(true, ::GetSystemMetrics(SM_SWAPBUTTON) != 0);
    struct Case {
        const char* name;
        std::function<void(HWND dialog, HWND button)> work;
        KeyCode expected;
    };
    const Case cases[] = {
        {"a click of the mouse",
         [](HWND, HWND button) {
             ::PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
             ::PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
         },
         mouse},
        {"the space bar",
         [](HWND, HWND button) {
             ::SetFocus(button);
             ::PostMessageW(button, WM_KEYDOWN, VK_SPACE, 0x00390001);
             ::PostMessageW(button, WM_KEYUP, VK_SPACE, 0xC0390001);
         },
         0},
        {"BM_CLICK, as accessibility tools click",
         [](HWND, HWND button) { ::SendMessageW(button, BM_CLICK, 0, 0); }, 0},
        {"a command from another program",
         [](HWND dialog, HWND button) {
             ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                            reinterpret_cast<LPARAM>(button));
         },
         0},
    };
    for (int id : {IDC_PICK_SETUP, IDC_PICK_CLEAN}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", control " << id);
            test::TestDialog dlg;
            ASSERT_NE(dlg.Create(), nullptr);
            HWND window = dlg.GetSafeHwnd();
            c.work(window, ::GetDlgItem(window, id));
            test::PumpUntil([&] { return !dlg.pickClicks.empty(); }, 5000);
            ASSERT_EQ(dlg.pickClicks.size(), 1u);
            EXPECT_EQ(dlg.pickClicks[0], c.expected);
            EXPECT_EQ(WindowText(::GetDlgItem(window, id == IDC_PICK_SETUP ? IDC_SETUP_KEY
                                                                           : IDC_CLEAN_KEY)),
                      L"65");
        }
    }
}

// Right after start a pick button has the focus: Enter or Esc would end the
// program with every macro, Space start a pick. While a macro is defined or
// recorded the keys are the macro's, and the window acts on none of them;
// the dialog manager (IsDialogMessage) sees them as it does in the modal loop.
TEST(KeyboardTest, InDefiningAndRecordingNoKeyActsOnTheWindow) {
    struct Mode {
        const char* name;
        bool recording; // else Defining
    };
    for (const Mode mode : {Mode{"Defining", false}, Mode{"Recording", true}}) {
        SCOPED_TRACE(mode.name);
        test::TestDialog dlg;
        HWND window = dlg.Create();
        ASSERT_NE(window, nullptr);
        auto access = Inside(dlg.Engine());
        access.m_bRecording = true;
        if (mode.recording)
            access.m_pCurMacro = std::make_unique<CMacro>(KeySlots{112, 0, 0, 0, 0});
        for (int focus : {IDC_PICK_SETUP, IDC_PICK_CLEAN, IDC_SETUP_KEY, IDOK, 0}) {
            ::SetFocus(focus != 0 ? ::GetDlgItem(window, focus) : window);
            HWND target = ::GetFocus() != nullptr ? ::GetFocus() : window;
            for (WPARAM key : {VK_RETURN, VK_ESCAPE, VK_SPACE, VK_TAB}) {
                ::PostMessageW(target, WM_KEYDOWN, key, 1);
                ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
            }
            ::PostMessageW(target, WM_SYSKEYDOWN, VK_F4, 0x20000001); // Alt+F4
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (!::IsWindow(window) || !::IsDialogMessageW(window, &msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            }
            ASSERT_TRUE(::IsWindow(window)) << "focus on " << focus;
        }
        EXPECT_TRUE(dlg.pickClicks.empty());
        // The edits' focus notifications are commands too; a key that acted
        // would have sent a click (Enter, Space) or IDCANCEL (Esc).
        for (const test::LoggedMessage& m : dlg.log)
            EXPECT_FALSE(m.message == WM_COMMAND && HIWORD(m.wParam) == BN_CLICKED)
                << "command " << LOWORD(m.wParam);

        // Clicks still work: Clean returns to Idle, and then Esc acts again.
        ::SendMessageW(::GetDlgItem(window, IDC_CLEAN), BM_CLICK, 0, 0);
        EXPECT_TRUE(dlg.Engine().IsIdle());
        ::SetFocus(::GetDlgItem(window, IDC_PICK_SETUP));
        ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
        MSG msg;
        while (::IsWindow(window) && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!::IsDialogMessageW(window, &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        EXPECT_FALSE(::IsWindow(window));
    }
}

} // namespace
} // namespace loopdeck
