// The macro list in the dialog: the rows the list view shows for the engine's
// macros, the buttons and the status line in each mode, Delete's question,
// the properties dialog and Play once around the window's minimizing. The
// model's texts and decisions are the session's tests; these show the wiring.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/status_line.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/worksheet_helpers.h"
#include "tests/win32/test_dialog.h"
#include "ui/win32/resource.h"
#include "ui/win32/win32_util.h"

namespace loopdeck {
namespace {

using Cells = std::vector<std::wstring>;

// Ctrl+F1 "Fill the form", three times at 150%; Ctrl+F2 without a name,
// until stopped. Each types A.
testing::Sheet TwoMacros() {
    testing::Sheet sheet = testing::StartingSheet();
    testing::SheetMacro fill =
        testing::WithAttributes(worksheet::TriggerKeys{17, 112}, "Fill the form", 3, 150);
    fill.events = {testing::Event(65, 1, 5, 5, 10), testing::Event(65, 0, 5, 5, 400)};
    testing::SheetMacro plain = testing::WithAttributes(worksheet::TriggerKeys{17, 113}, "");
    plain.events = {testing::Event(65, 1, 5, 5, 100), testing::Event(65, 0, 5, 5, 1200)};
    sheet.macros = {fill, plain};
    return sheet;
}

const Cells kFillRow = {L"Ctrl+F1", L"Fill the form", L"2", L"0.3 s", L"3 times", L"150%", L""};
const Cells kPlainRow = {L"Ctrl+F2", L"", L"2", L"1.3 s", L"until stopped", L"100%", L""};

// Runs, on a thread timer inside whatever modal loop is up, one step per
// dialog that shows: a step waits for an enabled, visible top-level window
// of this thread with its caption (other than the main dialog) and acts on
// it, posting its answer.
class DialogScript {
public:
    struct Step {
        const wchar_t* caption;
        std::function<void(HWND)> act;
    };
    DialogScript(HWND main, std::vector<Step> steps) {
        s_main = main;
        s_steps = std::move(steps);
        s_next = 0;
        s_texts.clear();
        m_timer = ::SetTimer(nullptr, 0, 30, &DialogScript::Tick);
    }
    ~DialogScript() {
        ::KillTimer(nullptr, m_timer);
        s_steps.clear();
    }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;
    static std::size_t Done() { return s_next; }
    // The message of every message box a step answered.
    static const std::vector<std::wstring>& BoxTexts() { return s_texts; }

    // A message box's answer, its text kept.
    static std::function<void(HWND)> Answer(int id) {
        return [id](HWND box) {
            // A message box's text is the static control 0xFFFF.
            s_texts.push_back(WindowText(::GetDlgItem(box, 0xFFFF)));
            ::PostMessageW(box, WM_COMMAND, id, 0);
        };
    }

private:
    static BOOL CALLBACK Find(HWND window, LPARAM found) {
        if (window == s_main || !::IsWindowVisible(window) || !::IsWindowEnabled(window) ||
            WindowText(window) != s_steps[s_next].caption)
            return TRUE;
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (s_next >= s_steps.size())
            return;
        HWND found = nullptr;
        ::EnumThreadWindows(::GetCurrentThreadId(), &DialogScript::Find,
                            reinterpret_cast<LPARAM>(&found));
        if (found == nullptr)
            return;
        const std::size_t step = s_next++;
        s_steps[step].act(found);
    }
    static inline HWND s_main = nullptr;
    static inline std::vector<Step> s_steps;
    static inline std::size_t s_next = 0;
    static inline std::vector<std::wstring> s_texts;
    UINT_PTR m_timer = 0;
};

class MacroListTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = m_dlg.Create();
        ASSERT_NE(m_window, nullptr);
        testing::Fill(m_dlg.Engine(), TwoMacros());
        Refresh();
    }

    void Refresh() { ::SendMessageW(m_window, WM_TIMER, kListRefreshTimer, 0); }
    HWND Control(int id) const { return ::GetDlgItem(m_window, id); }
    HWND List() const { return Control(IDC_MACRO_LIST); }

    std::vector<Cells> Shown() const {
        std::vector<Cells> rows;
        const int count = static_cast<int>(::SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            Cells& cells = rows.emplace_back();
            for (int column = 0; column < static_cast<int>(kMacroListColumns); ++column) {
                wchar_t text[128] = {};
                LVITEMW item{};
                item.iSubItem = column;
                item.pszText = text;
                item.cchTextMax = static_cast<int>(std::size(text));
                ::SendMessageW(List(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
                cells.emplace_back(text);
            }
        }
        return rows;
    }

    int ShownSelection() const {
        return static_cast<int>(
            ::SendMessageW(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }

    // As a click on the row does: the list view tells the dialog.
    void SelectRow(int row) {
        LVITEMW state{};
        state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(List(), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
    }

    void Click(int id) {
        ::SendMessageW(m_window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(Control(id)));
    }

    bool Enabled(int id) const { return ::IsWindowEnabled(Control(id)) != FALSE; }

    test::TestDialog m_dlg;
    HWND m_window = nullptr;
};

TEST_F(MacroListTest, RowsShowTheMacrosAndTheSelectionFollowsItsMacro) {
    EXPECT_EQ(Shown(), (std::vector<Cells>{kFillRow, kPlainRow}));
    EXPECT_EQ(ShownSelection(), -1);
    EXPECT_FALSE(Enabled(IDC_DELETE)) << "nothing selected";

    SelectRow(0);
    EXPECT_EQ(m_dlg.MacroList().SelectedRow(), 0u);
    EXPECT_TRUE(Enabled(IDC_DELETE));

    // A macro that played goes back to the store's tail: the rows follow the
    // store, and the selection moves with Ctrl+F1.
    auto& macros = Inside(m_dlg.Engine()).m_macros;
    std::rotate(macros.begin(), macros.begin() + 1, macros.end());
    Refresh();
    EXPECT_EQ(Shown(), (std::vector<Cells>{kPlainRow, kFillRow}));
    EXPECT_EQ(ShownSelection(), 1);
    EXPECT_EQ(m_dlg.MacroList().SelectedRow(), 1u);

    // Deselected by the user: nothing to act on.
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    ::SendMessageW(List(), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    EXPECT_EQ(m_dlg.MacroList().SelectedRow(), CMacroList::kNone);
    EXPECT_FALSE(Enabled(IDC_RENAME));
}

// Every mode, with Ctrl+F1's row selected: what the list and its buttons
// allow, and what the status line says.
TEST_F(MacroListTest, TheListAndStatusLineFollowTheMode) {
    struct Case {
        const char* mode;
        std::function<void(CMacroEngineTestAccess&)> enter;
        bool list, playOnce, edit; // edit: Rename, Delete, Properties
        const wchar_t* status;
    };
    const Case cases[] = {
        {"Idle", [](CMacroEngineTestAccess&) {}, true, true, true,
         L"Press Num Lock, then the keys for a new trigger, to record a macro"},
        {"Defining", [](CMacroEngineTestAccess& e) { e.m_bRecording = true; }, false, false, false,
         L"Press the trigger keys for the new macro, or Num Lock or Scroll Lock to cancel"},
        {"Recording",
         [](CMacroEngineTestAccess& e) {
             e.m_bRecording = true;
             e.m_pCurMacro = std::make_unique<CMacro>(KeySlots{18, 114, 0, 0, 0});
         },
         false, false, false,
         L"Recording Alt+F3: 0 events so far. Press Num Lock to end the recording, Scroll Lock "
         L"to discard it"},
        // Ctrl+F2 plays: Ctrl+F1 may still be edited, but nothing plays once.
        {"Playing another macro",
         [](CMacroEngineTestAccess& e) {
             e.m_pCurMacro = std::move(e.m_macros[1]);
             e.m_macros.erase(e.m_macros.begin() + 1);
             e.m_bPlaying = true;
         },
         true, false, true, L"Playing Ctrl+F2. Hold Ctrl+F2 down, or press Scroll Lock, to stop it"},
        // Ctrl+F1 itself plays: its row is locked.
        {"Playing the selected macro",
         [](CMacroEngineTestAccess& e) {
             e.m_pCurMacro = std::move(e.m_macros[0]);
             e.m_macros.erase(e.m_macros.begin());
             e.m_bPlaying = true;
         },
         true, false, false, L"Playing Ctrl+F1 (Fill the form). Hold Ctrl+F1 down, or press Scroll Lock, to stop it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        test::TestDialog dlg;
        HWND window = dlg.Create();
        ASSERT_NE(window, nullptr);
        testing::Fill(dlg.Engine(), TwoMacros());
        ::SendMessageW(window, WM_TIMER, kListRefreshTimer, 0);
        LVITEMW state{};
        state.stateMask = state.state = LVIS_SELECTED;
        ::SendDlgItemMessageW(window, IDC_MACRO_LIST, LVM_SETITEMSTATE, 0,
                              reinterpret_cast<LPARAM>(&state));
        auto access = Inside(dlg.Engine());
        c.enter(access);
        ::SendMessageW(window, WM_TIMER, kListRefreshTimer, 0);

        const auto enabled = [window](int id) {
            return ::IsWindowEnabled(::GetDlgItem(window, id)) != FALSE;
        };
        EXPECT_EQ(enabled(IDC_MACRO_LIST), c.list);
        EXPECT_EQ(enabled(IDC_PLAY_ONCE), c.playOnce);
        for (int id : {IDC_RENAME, IDC_DELETE, IDC_PROPERTIES})
            EXPECT_EQ(enabled(id), c.edit) << id;
        EXPECT_EQ(WindowText(::GetDlgItem(window, IDC_STATUS)), c.status);
        // The engine is left in Idle for the window's end.
        access.m_bPlaying = false;
        access.m_bRecording = false;
        access.m_pCurMacro.reset();
    }
}

// Delete, by the button or the Delete key, asks first, naming the trigger;
// only Yes deletes, and only a deletion is a change.
TEST_F(MacroListTest, DeleteAsksAndOnlyYesDeletes) {
    struct Case {
        const char* how;
        bool byKey;
        int answer;
        std::vector<Cells> rows;
    };
    const Case cases[] = {
        {"button, No", false, IDNO, {kFillRow, kPlainRow}},
        {"button, Yes", false, IDYES, {kPlainRow}},
        {"Delete key, No", true, IDNO, {kFillRow, kPlainRow}},
        {"Delete key, Yes", true, IDYES, {kPlainRow}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        testing::Fill(m_dlg.Engine(), TwoMacros());
        Refresh();
        const unsigned revision = m_dlg.Engine().Revision();
        SelectRow(0);
        {
            DialogScript script(m_window, {{L"Loopdeck", DialogScript::Answer(c.answer)}});
            if (c.byKey) {
                ::SetFocus(List());
                ::SendMessageW(List(), WM_KEYDOWN, VK_DELETE, 1);
            } else {
                Click(IDC_DELETE);
            }
            ASSERT_EQ(DialogScript::Done(), 1u) << "no question came";
            EXPECT_EQ(DialogScript::BoxTexts().at(0),
                      L"Delete the macro \"Fill the form\" with the trigger Ctrl+F1?");
        }
        EXPECT_EQ(Shown(), c.rows);
        EXPECT_EQ(m_dlg.Engine().Revision() != revision, c.answer == IDYES);
    }
}

// The properties dialog takes the repeat count, the speed and the name; a
// value it cannot take is refused in a box and the dialog stays for it;
// Cancel changes nothing.
TEST_F(MacroListTest, PropertiesChangeOnlyWhatTheUserChanged) {
    const auto type = [](int id, const wchar_t* text) {
        return [id, text](HWND dialog) { ::SetDlgItemTextW(dialog, id, text); };
    };
    const auto then = [](std::function<void(HWND)> first, std::function<void(HWND)> second) {
        return [first, second](HWND dialog) {
            first(dialog);
            second(dialog);
        };
    };
    const auto press = [](int id) {
        return [id](HWND dialog) { ::PostMessageW(dialog, WM_COMMAND, id, 0); };
    };
    const auto check = [](int id) {
        return [id](HWND dialog) { ::CheckDlgButton(dialog, id, BST_CHECKED); };
    };
    struct Case {
        const char* what;
        int button;
        std::vector<DialogScript::Step> steps;
        std::vector<std::wstring> refusals;
        Cells row;
        bool changed;
    };
    Cells twiceAtHalf = kFillRow;
    twiceAtHalf[3] = L"0.8 s";
    twiceAtHalf[4] = L"2 times";
    twiceAtHalf[5] = L"50%";
    Cells renamed = kFillRow;
    renamed[1] = L"Sign";
    Cells held = kFillRow;
    held[4] = L"while held, up to 3 times";
    const std::vector<Case> cases = {
        // 0: a double click on the row.
        {"nothing changed", 0, {{L"Macro", press(IDOK)}}, {}, kFillRow, false},
        {"repeat and speed",
         IDC_PROPERTIES,
         {{L"Macro", then(then(type(IDC_REPEAT, L"2"), type(IDC_SPEED, L"50")), press(IDOK))}},
         {},
         twiceAtHalf,
         true},
        {"out of range, then cancelled",
         IDC_PROPERTIES,
         {{L"Macro", then(type(IDC_REPEAT, L"1000001"), press(IDOK))},
          {L"Loopdeck", DialogScript::Answer(IDOK)},
          {L"Macro", then(type(IDC_REPEAT, L"1"), then(type(IDC_SPEED, L"5"), press(IDOK)))},
          {L"Loopdeck", DialogScript::Answer(IDOK)},
          {L"Macro", press(IDCANCEL)}},
         {L"The repeat count is from 0 (until stopped) to 1000000.",
          L"The speed is from 10 to 1000 percent of the recorded speed."},
         kFillRow,
         false},
        {"a name with ';' refused, then one taken with its blanks trimmed",
         IDC_RENAME,
         {{L"Macro", then(type(IDC_MACRO_NAME, L"a;b"), press(IDOK))},
          {L"Loopdeck", DialogScript::Answer(IDOK)},
          {L"Macro", then(type(IDC_MACRO_NAME, L"  Sign "), press(IDOK))}},
         {std::wstring(Widen(NameProblem("a;b")))},
         renamed,
         true},
        {"play while held",
         IDC_PROPERTIES,
         {{L"Macro", then(check(IDC_WHILE_HELD), press(IDOK))}},
         {},
         held,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::Fill(m_dlg.Engine(), TwoMacros());
        Refresh();
        const unsigned revision = m_dlg.Engine().Revision();
        SelectRow(0);
        {
            DialogScript script(m_window, c.steps);
            if (c.button != 0) {
                Click(c.button);
            } else {
                NMITEMACTIVATE click{};
                click.hdr = {List(), IDC_MACRO_LIST, static_cast<UINT>(NM_DBLCLK)};
                click.iItem = 0;
                ::SendMessageW(m_window, WM_NOTIFY, IDC_MACRO_LIST,
                               reinterpret_cast<LPARAM>(&click));
            }
            EXPECT_EQ(DialogScript::Done(), c.steps.size());
            EXPECT_EQ(DialogScript::BoxTexts(), c.refusals);
        }
        ASSERT_EQ(Shown().size(), 2u);
        EXPECT_EQ(Shown()[0], c.row);
        EXPECT_EQ(m_dlg.Engine().Revision() != revision, c.changed);
    }
}

// The properties dialog holds the engine still, as every window of
// Loopdeck's own does: the keys typed there start no definition and no macro.
TEST_F(MacroListTest, ThePropertiesDialogHoldsTheEngineStill) {
    SelectRow(0);
    bool heldUnder = false;
    {
        DialogScript script(m_window, {{L"Macro", [this, &heldUnder](HWND dialog) {
                                            heldUnder = m_dlg.Engine().IsHeld();
                                            ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                                        }}});
        Click(IDC_PROPERTIES);
        EXPECT_EQ(DialogScript::Done(), 1u);
    }
    EXPECT_TRUE(heldUnder);
    EXPECT_FALSE(m_dlg.Engine().IsHeld());
    EXPECT_TRUE(m_dlg.Engine().IsIdle());
}

// A window of another program's, which gets the focus as Loopdeck minimizes.
class OtherWindow {
public:
    OtherWindow()
        : m_window(::CreateWindowExW(0, L"STATIC", L"target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                     0, 200, 100, nullptr, nullptr, nullptr, nullptr)) {}
    ~OtherWindow() { ::DestroyWindow(m_window); }
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

private:
    HWND m_window;
};

// Play once: the window goes away, one cycle plays after the pause and the
// window comes back; brought back by the user during the pause, nothing plays.
TEST_F(MacroListTest, PlayOnceMinimizesPlaysOneCycleAndComesBack) {
    OtherWindow target;
    for (const bool restoredByUser : {false, true}) {
        SCOPED_TRACE(restoredByUser ? "restored during the pause" : "left alone");
        m_dlg.services.sentKeys.clear();
        ::SetForegroundWindow(m_window);
        SelectRow(0);
        ASSERT_TRUE(Enabled(IDC_PLAY_ONCE));
        Click(IDC_PLAY_ONCE);
        EXPECT_TRUE(::IsIconic(m_window));
        EXPECT_TRUE(m_dlg.MacroActions().PlayOncePending());
        EXPECT_FALSE(Enabled(IDC_PLAY_ONCE)) << "one Play once at a time";
        if (restoredByUser)
            ::ShowWindow(m_window, SW_RESTORE);
        test::PumpUntil([this] { return !m_dlg.MacroActions().PlayOncePending(); }, 5000);
        EXPECT_FALSE(m_dlg.MacroActions().PlayOncePending());
        EXPECT_FALSE(::IsIconic(m_window));
        test::Pump(300); // nothing more comes
        using Sent = std::vector<std::pair<KeyCode, bool>>;
        const Sent expected = restoredByUser ? Sent{} : Sent{{65, false}, {65, true}};
        EXPECT_EQ(m_dlg.services.sentKeys, expected);
        EXPECT_TRUE(m_dlg.Engine().IsIdle());
    }
}

// With no other window to take the focus, the cycle would type into
// Loopdeck itself: it is called off and the status line says why.
TEST_F(MacroListTest, PlayOnceIsCalledOffWhileLoopdeckKeepsTheFocus) {
    m_dlg.services.sentKeys.clear();
    ::SetForegroundWindow(m_window);
    SelectRow(0);
    Click(IDC_PLAY_ONCE);
    test::PumpUntil([this] { return !m_dlg.MacroActions().PlayOncePending(); }, 5000);
    test::Pump(300);
    EXPECT_TRUE(m_dlg.services.sentKeys.empty());
    EXPECT_TRUE(m_dlg.Engine().IsIdle());
    EXPECT_FALSE(::IsIconic(m_window));
    EXPECT_EQ(WindowText(::GetDlgItem(m_window, IDC_STATUS)),
              L"Play once was called off: Loopdeck kept the focus, and the macro would have "
              L"played into it");
}

// SendInput in the services' hands takes no event, as Windows does with
// input for a window that runs with higher rights: Play once stops at the
// first key, releases it, comes back and says why in the status line.
UINT WINAPI RefuseAllInput(UINT, LPINPUT, int) {
    return 0;
}

TEST_F(MacroListTest, PlayOnceWhoseInputIsRefusedStopsAndSaysSo) {
    OtherWindow target;
    ::SetForegroundWindow(m_window);
    m_dlg.services.realKeySends = true;
    m_dlg.services.SetSendInput(&RefuseAllInput);
    SelectRow(0);
    Click(IDC_PLAY_ONCE);
    test::PumpUntil([this] { return !m_dlg.MacroActions().PlayOncePending(); }, 5000);
    EXPECT_FALSE(::IsIconic(m_window));
    test::Pump(300); // nothing more comes
    using Sent = std::vector<std::pair<KeyCode, bool>>;
    EXPECT_EQ(m_dlg.services.sentKeys, (Sent{{65, false}, {65, true}}));
    EXPECT_TRUE(m_dlg.Engine().IsIdle());
    Refresh();
    EXPECT_EQ(WindowText(Control(IDC_STATUS)),
              L"Ctrl+F1 (Fill the form) stopped: the system refused its input");
    EXPECT_EQ(Shown().back(), kFillRow) << "back at the store's tail";
}

// A name of 64 characters gives way: every column stays in view, the Name
// column keeps at least its title's width, and the row's tip shows the name
// whole.
TEST_F(MacroListTest, ALongNameLeavesTheOtherColumnsInViewAndShowsWholeInATip) {
    const std::string name = "Fill the customer form, attach the receipt and send it to the desk";
    ASSERT_TRUE(m_dlg.Engine().SetMacroName(0, name.substr(0, 64)));
    Refresh();
    RECT client{};
    ::GetClientRect(List(), &client);
    int total = 0;
    for (int column = 0; column < static_cast<int>(kMacroListColumns); ++column)
        total += static_cast<int>(::SendMessageW(List(), LVM_GETCOLUMNWIDTH, column, 0));
    EXPECT_LE(total, client.right);
    EXPECT_GE(::SendMessageW(List(), LVM_GETCOLUMNWIDTH, 1, 0),
              ::SendMessageW(List(), LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(L"Name")));

    wchar_t text[128] = L"the item's own text";
    NMLVGETINFOTIPW tip{};
    tip.hdr.hwndFrom = List();
    tip.hdr.idFrom = IDC_MACRO_LIST;
    tip.hdr.code = LVN_GETINFOTIPW;
    tip.pszText = text;
    tip.cchTextMax = static_cast<int>(std::size(text));
    tip.iItem = 0;
    ::SendMessageW(m_window, WM_NOTIFY, IDC_MACRO_LIST, reinterpret_cast<LPARAM>(&tip));
    EXPECT_EQ(std::wstring(text), Widen(name.substr(0, 64)));
    tip.iItem = 1; // no name, no tip
    ::SendMessageW(m_window, WM_NOTIFY, IDC_MACRO_LIST, reinterpret_cast<LPARAM>(&tip));
    EXPECT_EQ(std::wstring(text), L"");
}

// A recording stored: the status line says how to play the new macro, until
// the next change.
TEST_F(MacroListTest, AfterARecordingTheStatusLineSaysHowToPlayIt) {
    auto access = Inside(m_dlg.Engine());
    access.m_bRecording = true;
    access.m_pCurMacro = std::make_unique<CMacro>(KeySlots{18, 114, 0, 0, 0});
    Refresh();
    EXPECT_EQ(WindowText(Control(IDC_STATUS)).rfind(L"Recording Alt+F3", 0), 0u);
    access.m_macros.push_back(std::move(access.m_pCurMacro));
    access.m_bRecording = false;
    Refresh();
    EXPECT_EQ(WindowText(Control(IDC_STATUS)), L"Press Alt+F3 to play it");
    ASSERT_TRUE(m_dlg.Engine().SetMacroName(0, "renamed"));
    Refresh();
    EXPECT_EQ(WindowText(Control(IDC_STATUS)),
              L"Press Num Lock, then the keys for a new trigger, to record a macro");
}

// Every label of the properties dialog shows whole in the dialog's font as
// it is drawn here (Wine's fonts run wider than Windows' own), on its line or
// wrapped within its lines.
TEST_F(MacroListTest, ThePropertiesDialogsLabelsShowWhole) {
    SelectRow(0);
    std::vector<std::wstring> cut;
    {
        DialogScript script(
            m_window,
            {{L"Macro", [&cut](HWND dialog) {
                  for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
                       child = ::GetWindow(child, GW_HWNDNEXT)) {
                      wchar_t cls[16] = {};
                      ::GetClassNameW(child, cls, 16);
                      const std::wstring text = WindowText(child);
                      if (::lstrcmpiW(cls, L"Static") != 0 || text.empty())
                          continue;
                      HDC dc = ::GetDC(child);
                      const HGDIOBJ font =
                          reinterpret_cast<HGDIOBJ>(::SendMessageW(child, WM_GETFONT, 0, 0));
                      const HGDIOBJ old = ::SelectObject(dc, font);
                      RECT has{};
                      ::GetClientRect(child, &has);
                      RECT need{};
                      ::DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE);
                      // A label of several lines wraps within them.
                      RECT wrapped{0, 0, has.right, 0};
                      ::DrawTextW(dc, text.c_str(), -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
                      ::SelectObject(dc, old);
                      ::ReleaseDC(child, dc);
                      if (need.right > has.right && wrapped.bottom > has.bottom)
                          cut.push_back(text);
                  }
                  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
              }}});
        Click(IDC_PROPERTIES);
        ASSERT_EQ(DialogScript::Done(), 1u) << "no properties dialog came";
    }
    EXPECT_EQ(cut, std::vector<std::wstring>{});
}

// The hotkeys switch stops what plays and turns every hotkey off; the box
// shows the engine's switch, also when the tray menu turned it.
TEST_F(MacroListTest, TheHotkeysSwitchStopsAPlaybackAndShowsASwitchMadeElsewhere) {
    const auto checked = [this] {
        return ::IsDlgButtonChecked(m_window, IDC_HOTKEYS_ON) == BST_CHECKED;
    };
    EXPECT_TRUE(checked()) << "on at every start";
    ASSERT_TRUE(m_dlg.Engine().PlayOnce(1));
    ASSERT_TRUE(m_dlg.Engine().IsPlaying());
    Click(IDC_HOTKEYS_ON);
    EXPECT_FALSE(checked());
    EXPECT_FALSE(m_dlg.Engine().HotkeysEnabled());
    EXPECT_TRUE(m_dlg.Engine().IsIdle());
    EXPECT_EQ(WindowText(Control(IDC_STATUS)), Widen(kHotkeysOffText));
    m_dlg.Flows().SwitchHotkeys(true);
    EXPECT_TRUE(checked());
    Click(IDC_HOTKEYS_ON);
    Click(IDC_HOTKEYS_ON);
    EXPECT_TRUE(checked());
    EXPECT_TRUE(m_dlg.Engine().HotkeysEnabled());
    EXPECT_EQ(WindowText(Control(IDC_STATUS)),
              L"Press Num Lock, then the keys for a new trigger, to record a macro");
}

} // namespace
} // namespace loopdeck
