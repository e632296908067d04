// The dialog on the session: the questions come where the session asks them,
// the worksheet line follows what changed, a second copy's worksheet and the
// end of the user's session go through the session's flows. The flows
// themselves are the session's tests; these show the wiring.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/windows/single_copy.h"
#include "document/settings.h"
#include "tests/support/engine_test_access.h"
#include "tests/win32/test_dialog.h"
#include "ui/win32/resource.h"
#include "ui/win32/win32_util.h"

namespace loopdeck {
namespace {

// Callers add their own backslash and compare the result with the folder a file dialog was
// offered, so the trailing backslash GetTempPathW writes is dropped. If that call fails, the
// zeroed buffer gives an empty string, which the check keeps away from back().
std::wstring TempFolder() {
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    std::wstring path = folder;
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

// A worksheet in the temporary folder, removed with the object.
class TempWorksheet {
public:
    // Binary mode keeps the \r\n in the text as written; text mode would turn it into \r\r\n. A
    // failed open is silent here and shows up only in the expectations of the test. Empty text
    // still creates an empty file.
    TempWorksheet(const wchar_t* name, const char* text) : m_path(TempFolder() + L"\\" + name) {
        FILE* out = _wfopen(m_path.c_str(), L"wb");
        if (out != nullptr) {
            std::fputs(text, out);
            std::fclose(out);
        }
    }
    // The result is ignored, so a test may delete the file itself before the object goes.
    ~TempWorksheet() { ::DeleteFileW(m_path.c_str()); }
    // Two copies would share one path, and the first to go would delete the file under the other.
    TempWorksheet(const TempWorksheet&) = delete;
    TempWorksheet& operator=(const TempWorksheet&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// The first line is what the tests look for: after a load the setup key field reads 120, while a
// fresh dialog shows 144 and a test pick leaves 65.
constexpr const char* kSheet = "*120\r\n**121\r\n***17,65\r\n65,1,5,5,10\r\n65,0,5,5,10\r\n";

std::wstring Text(HWND dialog, int id) {
    return WindowText(::GetDlgItem(dialog, id));
}

// Sent rather than posted, so the command has been handled, questions included, when this returns.
// The message goes straight to the dialog, so a greyed-out button does not stop it as it would
// stop a real click.
void Click(HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// A change as a user makes one: a hotkey picked (the test dialog's pick
// answers 65).
void ChangeSomething(test::TestDialog& dlg) {
    Click(dlg.GetSafeHwnd(), IDC_PICK_SETUP);
    // A fatal assertion leaves only this helper; the calling test carries on after the failure is
    // recorded.
    ASSERT_TRUE(dlg.Document().IsChanged());
}

TEST(DocumentWiringTest, TheWorksheetLineNamesTheFileAndTheUnsavedChanges) {
    struct Case {
        const wchar_t* current;
        bool changed;
        const wchar_t* line;
    };
    // The last row shows that a forward slash ends the folder part as well and that a space in the
    // name is kept: Z:/tmp/a b.ws gives a b.ws.
    const Case cases[] = {
        {L"", false, L"No worksheet"},
        {L"", true, L"No worksheet (unsaved changes)"},
        {L"C:\\Users\\me\\macros.ws", false, L"Worksheet: macros.ws"},
        {L"C:\\Users\\me\\macros.ws", true, L"Worksheet: macros.ws (unsaved changes)"},
        {L"Z:/tmp/a b.ws", false, L"Worksheet: a b.ws"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorksheetLine(c.current, c.changed), c.line) << c.current << " " << c.changed;
}

TEST(DocumentWiringTest, TheLineFollowsPicksLoadsAndSaves) {
    // Declared before the dialog, so the file outlives it. The steps below share one dialog and
    // build on each other, and the question count runs through to the end.
    TempWorksheet sheet(L"loopdeck-wiring-line.ws", kSheet);
    test::TestDialog dlg;
    HWND window = dlg.Create();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Text(window, IDC_WORKSHEET), L"No worksheet");

    Click(window, IDC_PICK_CLEAN);
    EXPECT_EQ(Text(window, IDC_CLEAN_KEY), L"65");
    EXPECT_EQ(Text(window, IDC_WORKSHEET), L"No worksheet (unsaved changes)");

    // This is the answer the test dialog gives when asked for a file, so it has to be set before
    // the click.
    dlg.worksheetPath = sheet.Path();
    Click(window, IDC_LOAD);
    // The one question comes from the key picked in the step above, which no worksheet holds yet.
    EXPECT_EQ(dlg.saveQuestions, 1) << "the picked key would be lost";
    EXPECT_EQ(dlg.lastQuestion.text,
              "Save changes to your macros before opening another worksheet?");
    EXPECT_EQ(Text(window, IDC_WORKSHEET), L"Worksheet: loopdeck-wiring-line.ws");
    // 120 comes from the sheet's first line, which shows that its contents were read and not just
    // its name.
    EXPECT_EQ(Text(window, IDC_SETUP_KEY), L"120");

    // A change the engine makes outside the dialog's commands (a recording
    // stored by a tick, say) shows at the next tick.
    ASSERT_TRUE(dlg.Engine().SetMacroName(0, "renamed"));
    ::SendMessageW(window, WM_TIMER, TIMER_IDLE, 0);
    // The rename went directly to the engine, so no command handler had a reason to refresh the
    // line; the tick sent by hand does it without waiting for the timer.
    EXPECT_EQ(Text(window, IDC_WORKSHEET), L"Worksheet: loopdeck-wiring-line.ws (unsaved changes)");

    // Save writes the current worksheet without a file dialog.
    const std::size_t asked = dlg.pathQuestions.size();
    // The count taken before the click is the baseline, since earlier steps may already have
    // recorded path questions.
    Click(window, IDC_SAVE);
    EXPECT_EQ(dlg.pathQuestions.size(), asked) << "Save asked for a file";
    EXPECT_EQ(Text(window, IDC_WORKSHEET), L"Worksheet: loopdeck-wiring-line.ws");

    // Save As... always asks, proposing the current worksheet's folder and
    // name; Ctrl+Shift+S in any control is Save As... too.
    Click(window, IDC_SAVE_AS);
    // Fatal, because back() below needs at least one recorded question.
    ASSERT_EQ(dlg.pathQuestions.size(), asked + 1);
    EXPECT_TRUE(dlg.pathQuestions.back().save);
    EXPECT_EQ(dlg.pathQuestions.back().folder, TempFolder());
    EXPECT_EQ(dlg.pathQuestions.back().name, L"loopdeck-wiring-line.ws");
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    // Only the two modifiers are changed, so only they are kept: index 0 is Ctrl, index 1 is
    // Shift.
    const BYTE saved[] = {keys[VK_CONTROL], keys[VK_SHIFT]};
    // The high bit, 0x80, marks a key as down. SetKeyboardState changes the state this thread
    // sees, so the S sent to the list is read as Ctrl+Shift+S with no real key pressed.
    keys[VK_CONTROL] = keys[VK_SHIFT] = 0x80;
    ::SetKeyboardState(keys);
    ::SendMessageW(::GetDlgItem(window, IDC_MACRO_LIST), WM_KEYDOWN, 'S', 0);
    // Put back before any messages are pumped, or later steps would run with Ctrl and Shift still
    // held.
    keys[VK_CONTROL] = saved[0];
    keys[VK_SHIFT] = saved[1];
    ::SetKeyboardState(keys);
    // The wait itself decides nothing, as its result is dropped; the expectation after it reports
    // a shortcut that never arrived.
    test::PumpUntil([&] { return dlg.pathQuestions.size() == asked + 2; }, 2000);
    EXPECT_EQ(dlg.pathQuestions.size(), asked + 2) << "Ctrl+Shift+S";
    EXPECT_EQ(Text(window, IDC_WORKSHEET), L"Worksheet: loopdeck-wiring-line.ws");

    // Clean leaves no worksheet to save over.
    Click(window, IDC_CLEAN);
    EXPECT_EQ(Text(window, IDC_WORKSHEET), L"No worksheet");
    // Still the one question from the Load, so Clean did not ask.
    EXPECT_EQ(dlg.saveQuestions, 1) << "nothing had changed since the Save";
}

// OK, Esc (IDCANCEL) and the close box ask once anything changed; the
// answer decides whether the program ends.
TEST(DocumentWiringTest, EndingAsksWhenChangedAndTheAnswerDecides) {
    // An empty savePath stands for a save dialog the user cancelled. The flag asked expects
    // exactly one question, and ends expects the window to be gone.
    struct Case {
        const char* name;
        bool change;
        SaveAnswer answer;
        const wchar_t* savePath; // what the save dialog answers
        bool asked;
        bool ends;
    };
    TempWorksheet target(L"loopdeck-wiring-end.ws", "");
    // The Save row keeps a pointer into target's path, so target has to be declared first and
    // outlive the table.
    const Case cases[] = {
        {"nothing changed", false, SaveAnswer::Cancel, L"", false, true},
        {"Cancel", true, SaveAnswer::Cancel, L"", true, false},
        {"Don't Save", true, SaveAnswer::DontSave, L"", true, true},
        {"Save", true, SaveAnswer::Save, target.Path().c_str(), true, true},
        {"Save, then the save dialog cancelled", true, SaveAnswer::Save, L"", true, false},
    };
    struct Way {
        const char* name;
        UINT message;
        WPARAM wParam;
    };
    const Way ways[] = {
        {"OK", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)},
        {"Esc", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
        {"the close box", WM_SYSCOMMAND, SC_CLOSE},
    };
    // Each of the 3 ways runs all 5 rows, each with a new dialog, because an ended one has lost
    // its window and the question count has to start at zero.
    for (const Way& way : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << way.name << ": " << c.name);
            ::DeleteFileW(target.Path().c_str());
            test::TestDialog dlg;
            HWND window = dlg.Create();
            ASSERT_NE(window, nullptr);
            if (c.change)
                ChangeSomething(dlg);
            // Both answers are set before the message is posted, since the questions come up while
            // the messages are pumped.
            dlg.saveAnswer = c.answer;
            dlg.worksheetPath = c.savePath;
            ::PostMessageW(window, way.message, way.wParam, 0);
            // In rows where the program must stay open this runs to its limit, which gives a wrong
            // close time to happen.
            test::PumpUntil([&] { return !::IsWindow(window); }, 1000);
            EXPECT_EQ(dlg.saveQuestions, c.asked ? 1 : 0);
            if (c.asked) {
                EXPECT_EQ(dlg.lastQuestion.text,
                          "Save changes to your macros before closing Loopdeck?");
            }
            EXPECT_EQ(!::IsWindow(window), c.ends);
            // The file was deleted at the top of the round, so its presence now means this round
            // wrote it. Only the row with a path expects it; GetFileAttributesW serves as the
            // existence check.
            EXPECT_EQ(::GetFileAttributesW(target.Path().c_str()) != INVALID_FILE_ATTRIBUTES,
                      *c.savePath != L'\0')
                << "the worksheet is written by the Save alone";
        }
    }
}

// A second copy hands its worksheet over; the running copy loads it through
// the session, which asks first and refuses it during a definition.
TEST(DocumentWiringTest, AWorksheetHandedOverLoadsAsTheSessionSays) {
    TempWorksheet sheet(L"loopdeck-wiring-handed.ws", kSheet);
    struct Case {
        const char* name;
        bool change;
        bool defining;
        SaveAnswer answer;
        bool asked;
        bool loaded;
    };
    // In the last row the answer would allow the load, so the refusal can come only from the
    // definition, and it has to come without a save question.
    const Case cases[] = {
        {"nothing changed", false, false, SaveAnswer::Cancel, false, true},
        {"changed, Don't Save", true, false, SaveAnswer::DontSave, true, true},
        {"changed, Cancel", true, false, SaveAnswer::Cancel, true, false},
        {"during a definition", false, true, SaveAnswer::DontSave, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestDialog dlg;
        HWND window = dlg.Create();
        ASSERT_NE(window, nullptr);
        if (c.change)
            ChangeSomething(dlg);
        // Sets the engine's own flag rather than driving a real recording; the flag alone is
        // enough to make the session refuse.
        if (c.defining)
            Inside(dlg.Engine()).m_bRecording = true;
        dlg.saveAnswer = c.answer;
        // It has to exist before the handover: a modal box would hold up this thread with nobody
        // to close it.
        test::BoxCloser closer(window); // the refusal's box
        // The test plays the second copy from the same process. The result is true in every row,
        // refused ones included, so it tells that the path was handed over and not that it was
        // loaded.
        EXPECT_TRUE(ShowRunningCopy(0, sheet.Path()));
        // The key cannot read 120 before the load: it is 144 in an unchanged dialog and 65 after
        // ChangeSomething. Rows that must not load use up the whole limit.
        test::PumpUntil([&] { return Text(window, IDC_SETUP_KEY) == L"120"; }, 2000);
        // Gives a late second question or box time to appear before the counts are checked.
        test::Pump(100);
        EXPECT_EQ(dlg.saveQuestions, c.asked ? 1 : 0);
        EXPECT_EQ(Text(window, IDC_SETUP_KEY) == L"120", c.loaded);
        EXPECT_EQ(Text(window, IDC_WORKSHEET) == L"Worksheet: loopdeck-wiring-handed.ws", c.loaded);
        EXPECT_EQ(test::BoxCloser::Closed(), c.defining ? 1 : 0);
    }
}

// At start the worksheet on the command line wins over the remembered one;
// a remembered worksheet that is not there is kept for the next start, with
// a note and no box.
TEST(DocumentWiringTest, TheStartLoadsTheCommandLinesWorksheetElseTheRememberedOne) {
    TempWorksheet remembered(L"loopdeck-wiring-remembered.ws", kSheet);
    // Its first line differs from kSheet's, so the setup key tells which worksheet was loaded: 122
    // for this one, 120 for the remembered one.
    TempWorksheet named(L"loopdeck-wiring-named.ws", "*122\r\n**123\r\n");
    const std::wstring gone = TempFolder() + L"\\loopdeck-wiring-gone.ws";
    // The test does not create this folder; it relies on the writer's Load below to make it along
    // with the file.
    const std::wstring settings = TempFolder() + L"\\loopdeck-wiring-settings\\last-worksheet";
    // The setup key 144 in the table is what a dialog shows when no worksheet has been loaded.
    struct Case {
        const char* name;
        std::wstring rememberedPath; // empty: no settings file
        std::wstring commandLine;
        const wchar_t* line;
        const wchar_t* setupKey;
        bool note;
    };
    const Case cases[] = {
        {"nothing to load", L"", L"", L"No worksheet", L"144", false},
        {"the remembered worksheet", remembered.Path(), L"",
         L"Worksheet: loopdeck-wiring-remembered.ws", L"120", false},
        {"the command line wins", remembered.Path(), named.Path(),
         L"Worksheet: loopdeck-wiring-named.ws", L"122", false},
        {"a remembered worksheet that is gone", gone, L"", L"No worksheet", L"144", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(settings.c_str());
        if (!c.rememberedPath.empty()) {
            // The session writes the file as a Load leaves it.
            test::TestDialog writer;
            // The writer lives only inside this block, so its window is gone before the dialog
            // under test is created.
            ASSERT_NE(writer.Create(), nullptr);
            writer.Document().RememberIn(settings);
            writer.worksheetPath = remembered.Path();
            Click(writer.GetSafeHwnd(), IDC_LOAD);
            // Checks the preparation: without a remembered path the rows below would test an
            // ordinary empty start.
            ASSERT_EQ(writer.Document().RememberedWorksheet(), remembered.Path());
            // A Load cannot leave the path of a missing file behind, so for that row the settings
            // file is overwritten by hand with the path as its first line.
            if (c.rememberedPath != remembered.Path()) {
                FILE* out = _wfopen(settings.c_str(), L"wb");
                ASSERT_NE(out, nullptr);
                std::fprintf(out, "%ls\n", c.rememberedPath.c_str());
                std::fclose(out);
            }
        }
        test::TestDialog dlg;
        // The settings path and the command line are both given before Create, so they are in
        // place whenever the dialog does its start.
        dlg.Document().RememberIn(settings);
        dlg.LoadAtStart(c.commandLine);
        HWND window = dlg.Create();
        ASSERT_NE(window, nullptr);
        test::BoxCloser closer(window);
        // A fixed time rather than a condition, because some rows load nothing to wait for and an
        // unwanted box needs the chance to show.
        test::Pump(300);
        EXPECT_EQ(Text(window, IDC_WORKSHEET), c.line);
        EXPECT_EQ(Text(window, IDC_SETUP_KEY), c.setupKey);
        EXPECT_EQ(Text(window, IDC_NOTE).find(L"was not found") != std::wstring::npos, c.note)
            << Text(window, IDC_NOTE);
        // A worksheet from the command line also becomes the remembered one; otherwise the
        // remembered path stays as it was, even when its file is gone.
        EXPECT_EQ(dlg.Document().RememberedWorksheet(),
                  c.commandLine.empty() ? c.rememberedPath : c.commandLine);
        EXPECT_EQ(test::BoxCloser::Closed(), 0) << "no box at start";
    }
    ::DeleteFileW(settings.c_str());
    ::RemoveDirectoryW((TempFolder() + L"\\loopdeck-wiring-settings").c_str());
}

TEST(DocumentWiringTest, OnlyThisProgramsCopyDataIsAPath) {
    const wchar_t path[] = L"C:\\a.ws";
    struct Case {
        const char* name;
        ULONG_PTR tag;
        DWORD bytes;
        bool taken;
    };
    // The path has 7 characters, so with 2-byte wchar_t it takes 14 bytes, or 16 with the
    // terminator. Both lengths must read as the same string, so a terminator that was sent must
    // not end up in the result. 3 bytes cannot be whole characters.
    const Case cases[] = {
        {"another program's tag", 1, sizeof path - sizeof(wchar_t), false},
        {"half a character", 0x4C445753, 3, false},
        {"empty", 0x4C445753, 0, false},
        {"the path", 0x4C445753, sizeof path - sizeof(wchar_t), true},
        {"the path with its terminator", 0x4C445753, sizeof path, true},
    };
    for (const Case& c : cases) {
        // lpData is a pointer to non-const, so the cast is needed to fill the field.
        COPYDATASTRUCT data{c.tag, c.bytes, const_cast<wchar_t*>(path)};
        std::wstring read;
        EXPECT_EQ(ReadHandedOverPath(&data, read), c.taken) << c.name;
        // For refused data only the result is checked; what is left in read is not part of the
        // expectation.
        if (c.taken) {
            EXPECT_EQ(read, path) << c.name;
        }
    }
}

TEST(DocumentWiringTest, TheSessionEndsAtOnceOnlyWhenNothingWouldBeLost) {
    struct Case {
        bool changed;
        DWORD lParam; // the flags are unsigned; LPARAM is signed
        bool atOnce;
    };
    // ENDSESSION_LOGOFF is 0x80000000, which a 32-bit LPARAM cannot hold as a positive value, so
    // the table keeps a DWORD and the call casts it. Among the changed rows only the critical flag
    // gives true.
    const Case cases[] = {
        {false, 0, true},
        {false, ENDSESSION_LOGOFF, true},
        {true, 0, false},
        {true, ENDSESSION_LOGOFF, false},
        {true, ENDSESSION_CRITICAL, true}, // the system will not wait
        {true, ENDSESSION_CLOSEAPP, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MayEndSessionAtOnce(c.changed, static_cast<LPARAM>(c.lParam)), c.atOnce)
            << c.changed << " " << c.lParam;
}

// WM_QUERYENDSESSION is answered at once, with no box; the question follows
// from a posted message, and the program ends if the answer allows it.
TEST(DocumentWiringTest, TheEndOfTheUsersSessionAsksAfterItsAnswer) {
    struct Case {
        const char* name;
        bool change;
        SaveAnswer answer;
        LRESULT answered;
        bool ends;
    };
    // With nothing changed the reply is TRUE and the window stays: agreeing to the end does not
    // close the program by itself. A changed session replies FALSE first and closes only if the
    // later answer allows it.
    const Case cases[] = {
        {"nothing changed", false, SaveAnswer::Cancel, TRUE, false},
        {"changed, Don't Save", true, SaveAnswer::DontSave, FALSE, true},
        {"changed, Cancel", true, SaveAnswer::Cancel, FALSE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestDialog dlg;
        HWND window = dlg.Create();
        ASSERT_NE(window, nullptr);
        if (c.change)
            ChangeSomething(dlg);
        dlg.saveAnswer = c.answer;
        // SendMessageW returns the dialog's reply directly. An lParam of 0 carries no critical
        // flag, so unsaved changes are enough for a refusal.
        EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, 0), c.answered);
        EXPECT_EQ(dlg.saveQuestions, 0) << "no question inside the message";
        // The posted question is reached only here, once messages are pumped.
        test::PumpUntil([&] { return !::IsWindow(window); }, 500);
        EXPECT_EQ(dlg.saveQuestions, c.change ? 1 : 0);
        EXPECT_EQ(!::IsWindow(window), c.ends);
    }
}

// WM_ENDSESSION that ends the session releases what playback holds, since
// the process may be gone right after; one that says the session goes on
// changes nothing.
TEST(DocumentWiringTest, TheSessionsEndReleasesWhatPlaybackHolds) {
    using SentKeys = std::vector<std::pair<KeyCode, bool>>;
    struct Case {
        WPARAM ending;
        SentKeys sent;
    };
    // In a sent pair, true marks the release: the second row expects A to be let go and nothing
    // else.
    const Case cases[] = {
        {FALSE, {}},
        {TRUE, {{'A', true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        test::TestDialog dlg;
        HWND window = dlg.Create();
        ASSERT_NE(window, nullptr);
        // Half-way through a macro: its press of A is sent, its release not yet.
        auto macro = std::make_unique<CMacro>(KeySlots{VK_F1, 0, 0, 0, 0});
        // The second field is 1 for a press and 0 for a release, in the same order of fields as
        // the event lines in kSheet.
        macro->m_events.push_back({'A', 1, 5, 5, 10});
        macro->m_events.push_back({'A', 0, 5, 5, 10});
        // The engine takes ownership of the macro. The fields set here have to agree with each
        // other: playing, the next event at index 1 (the release), and A listed as held.
        Inside(dlg.Engine()).m_pCurMacro = std::move(macro);
        Inside(dlg.Engine()).m_bPlaying = true;
        Inside(dlg.Engine()).m_posPlay = 1;
        Inside(dlg.Engine()).m_pressedKeys.push_back('A');
        // Drops whatever was sent while the dialog was being set up, so only keys sent by the
        // message count.
        dlg.services.sentKeys.clear();
        ::SendMessageW(window, WM_ENDSESSION, c.ending, 0);
        // No messages are pumped after the message is sent, so a timer tick cannot play the
        // remaining event and be mistaken for the release at the session's end.
        EXPECT_EQ(dlg.services.sentKeys, c.sent);
    }
}

// The question itself: a task dialog with Save, Don't Save and Cancel, each
// giving its answer.
struct TaskDialogSeen {
    std::vector<std::wstring> buttons;
    std::wstring text;
    // The test sets press, the ID of the button to push, and owner before asking; the callbacks
    // fill in buttons and text.
    int press = 0;
    HWND owner = nullptr;
};
// Global because a timer callback gets no pointer of the caller's, so the test and the callbacks
// need a shared place. They all run on the test's thread, so no lock is needed.
TaskDialogSeen g_seen;

BOOL CALLBACK CollectButton(HWND child, LPARAM) {
    wchar_t name[32] = {};
    ::GetClassNameW(child, name, 32);
    // Hidden buttons are left out, so the list holds just what the user could press, in the order
    // the windows are enumerated.
    if (std::wstring(name) == L"Button" && ::IsWindowVisible(child)) {
        std::wstring text = WindowText(child);
        // The ampersand marks the access key and is not part of the label: &Save is compared as
        // Save.
        std::erase(text, L'&');
        g_seen.buttons.push_back(text);
    } else if (std::wstring(name) == L"Static") {
        g_seen.text += WindowText(child) + L"\n";
    }
    return TRUE;
}

BOOL CALLBACK AnswerTaskDialog(HWND window, LPARAM) {
    // Matching on the owner picks out the dialog raised over the tested window; TRUE moves on to
    // the thread's next window.
    if (::GetWindow(window, GW_OWNER) != g_seen.owner || !::IsWindowVisible(window))
        return TRUE;
    // The timer keeps firing until it is killed, so a dialog that is still up is read again.
    // Without clearing, a second tick would list six buttons instead of three.
    g_seen.buttons.clear();
    g_seen.text.clear();
    ::EnumChildWindows(window, &CollectButton, 0);
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(g_seen.press, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(window, g_seen.press)));
    // Stops the enumeration once the dialog is found. The press was posted, not sent, so this
    // callback is finished before the dialog acts on it and goes away.
    return FALSE;
}

void CALLBACK AnswerTaskDialogTick(HWND, UINT, UINT_PTR, DWORD) {
    ::EnumThreadWindows(::GetCurrentThreadId(), &AnswerTaskDialog, 0);
}

TEST(DocumentWiringTest, TheQuestionIsATaskDialogWithSaveDontSaveAndCancel) {
    struct Case {
        int press;
        SaveAnswer answer;
    };
    const Case cases[] = {
        {IDYES, SaveAnswer::Save},
        {IDNO, SaveAnswer::DontSave},
        {IDCANCEL, SaveAnswer::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        // The real dialog class and not the test one, whose canned answers would keep the task
        // dialog from showing.
        CLoopdeckDlg dlg;
        HWND window = dlg.Create();
        ASSERT_NE(window, nullptr);
        // Clears what the previous row saw; owner and press have to be set before the timer
        // starts, since its callbacks read them.
        g_seen = {};
        g_seen.owner = window;
        g_seen.press = c.press;
        // With no window the timer belongs to the thread and the returned ID is the one to kill.
        // The question blocks this thread, but its own message loop dispatches the ticks, and they
        // press the button. Without them the call would never return.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, &AnswerTaskDialogTick);
        const SaveAnswer answer =
            dlg.AskSaveChanges(SaveChangesQuestion(LosingAction::Open, std::wstring(), false));
        ::KillTimer(nullptr, timer);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(g_seen.buttons, (std::vector<std::wstring>{L"Save", L"Don't Save", L"Cancel"}));
        // The text holds every static control joined by newlines, so a search is used instead of
        // an exact comparison.
        EXPECT_NE(
            g_seen.text.find(L"Save changes to your macros before opening another worksheet?"),
            std::wstring::npos)
            << g_seen.text;
        EXPECT_NE(g_seen.text.find(L"changed since they were last saved or loaded."),
                  std::wstring::npos)
            << "the second line";
        ::DestroyWindow(window);
    }
}

// The start's question about a recovery worksheet: Restore and Discard.
TEST(SessionWiringTest, TheRestoreQuestionIsATaskDialogWithRestoreAndDiscard) {
    struct Case {
        int press;
        bool restore;
    };
    // There is no Cancel row: the question has two answers, and the button check below expects
    // exactly two.
    const Case cases[] = {{IDYES, true}, {IDNO, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        CLoopdeckDlg dlg;
        HWND window = dlg.Create();
        ASSERT_NE(window, nullptr);
        g_seen = {};
        g_seen.owner = window;
        g_seen.press = c.press;
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, &AnswerTaskDialogTick);
        // Blocks in the task dialog until the timer's callback presses a button, as in the test
        // above.
        const bool restore = dlg.AskYesNo("Loopdeck ended with unsaved macros. Restore them?",
                                          "Restore", "Discard");
        ::KillTimer(nullptr, timer);
        EXPECT_EQ(restore, c.restore);
        EXPECT_EQ(g_seen.buttons, (std::vector<std::wstring>{L"Restore", L"Discard"}));
        EXPECT_NE(g_seen.text.find(L"Loopdeck ended with unsaved macros. Restore them?"),
                  std::wstring::npos)
            << g_seen.text;
        ::DestroyWindow(window);
    }
}

// The session ending without a question (WM_ENDSESSION) leaves the unsaved
// work in the recovery worksheet beside the settings file.
TEST(SessionWiringTest, TheSessionsEndKeepsUnsavedWorkForTheNextStart) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // GetTempPathW leaves its trailing backslash here, so the folder name is added without one.
    const std::wstring folder = std::wstring(temp) + L"loopdeck-session-end";
    const std::wstring recovery = folder + L"\\recovery.ws";
    struct Case {
        bool change;
        WPARAM ending;
        bool kept;
    };
    // Only unsaved work together with a real end (TRUE) leaves a file; an end that was called off
    // or an unchanged session must not. The file is deleted before each row, so one left by an
    // earlier row cannot count.
    const Case cases[] = {{true, TRUE, true}, {true, FALSE, false}, {false, TRUE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.change << " " << c.ending);
        ::DeleteFileW(recovery.c_str());
        test::TestDialog dlg;
        // Given before Create and the message, because the recovery worksheet's place follows from
        // the settings file's folder.
        dlg.Document().RememberIn(folder + L"\\last-worksheet");
        HWND window = dlg.Create();
        ASSERT_NE(window, nullptr);
        if (c.change)
            ChangeSomething(dlg);
        ::SendMessageW(window, WM_ENDSESSION, c.ending, 0);
        EXPECT_EQ(::GetFileAttributesW(recovery.c_str()) != INVALID_FILE_ATTRIBUTES, c.kept);
    }
    ::DeleteFileW(recovery.c_str());
}

// A real pick: Esc cancels it and leaves the hotkey and the session as they
// were; another key is taken and is a change. The prompt's help says so.
TEST(DocumentWiringTest, EscCancelsAPickAndThePromptSaysSo) {
    struct Case {
        KeyCode key;
        const wchar_t* setupAfter;
        const wchar_t* lineAfter;
    };
    // VK_F9 is 120, so a taken key shows as 120; after Esc the field still reads the starting 144.
    const Case cases[] = {
        {VK_ESCAPE, L"144", L"No worksheet"},
        {VK_F9, L"120", L"No worksheet (unsaved changes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        test::TestDialog dlg;
        // Turns off the canned 65, so the click below runs the real capture and waits for a key.
        dlg.realPick = true;
        HWND window = dlg.Create();
        ASSERT_NE(window, nullptr);
        std::wstring help;
        // The click blocks this thread for as long as the capture lasts, so a second thread plays
        // the user. Do not put an ASSERT between here and the join: returning with the thread
        // still joinable would terminate the test program.
        std::thread user([&] {
            // The prompt shows once the capture has begun.
            const DWORD start = ::GetTickCount();
            // Unsigned subtraction keeps the 5000 ms limit right even if the tick count wraps.
            // When the time runs out the key is still pressed.
            while (WindowText(window) != L"Press any key ......" && ::GetTickCount() - start < 5000)
                ::Sleep(10);
            // Read while the prompt is up, as the help is gone once the pick is over.
            help = WindowText(::GetDlgItem(window, IDC_NOTE));
            dlg.services.heldKey = c.key;
            ::Sleep(150);
            // The key is held for 150 ms so the capture can notice it, then let go like a real
            // one.
            dlg.services.heldKey = 0;
        });
        Click(window, IDC_PICK_SETUP);
        // The help text is written by the other thread, so it may be read only after the join.
        user.join();
        EXPECT_NE(help.find(L"Press the key or mouse button for the hotkey; Esc cancels"),
                  std::wstring::npos)
            << help;
        EXPECT_EQ(Text(window, IDC_NOTE), L"") << "the help goes with the prompt";
        EXPECT_EQ(WindowText(window), L"Loopdeck");
        EXPECT_EQ(Text(window, IDC_SETUP_KEY), c.setupAfter);
        EXPECT_EQ(Text(window, IDC_WORKSHEET), c.lineAfter);
    }
}

// "Record mouse movement" shows the setting the settings file holds, writes
// it back when clicked, and takes no click while it is greyed out with the
// other settings.
TEST(DocumentWiringTest, RecordMouseMovementShowsTheRememberedSettingAndKeepsItsChange) {
    // The folder has to exist before the settings file is written, because opening a file for
    // writing does not create folders.
    const std::wstring folder = TempFolder() + L"\\loopdeck-wiring-moves";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    {
        // The empty first line means that no worksheet is remembered. The file lives in an inner
        // block so that it is deleted before RemoveDirectoryW, which fails on a folder that is not
        // empty.
        TempWorksheet settings(L"loopdeck-wiring-moves\\last-worksheet", "\r\nrecord-moves=0\r\n");
        test::TestDialog dlg;
        dlg.Document().RememberIn(settings.Path());
        HWND window = dlg.Create();
        ASSERT_NE(window, nullptr);
        const auto checked = [window] {
            return ::IsDlgButtonChecked(window, IDC_RECORD_MOVES) == BST_CHECKED;
        };
        EXPECT_FALSE(checked());
        EXPECT_FALSE(dlg.Engine().RecordsMoves());
        // Click bypasses the greyed-out state of the control, so the next check shows that the
        // dialog itself turns the command down.
        dlg.EnableSettings(false);
        Click(window, IDC_RECORD_MOVES);
        EXPECT_FALSE(checked());
        dlg.EnableSettings(true);
        Click(window, IDC_RECORD_MOVES);
        EXPECT_TRUE(checked());
        EXPECT_TRUE(dlg.Engine().RecordsMoves());
        // Read back right after the click: the change is written at once and not when the program
        // ends.
        EXPECT_TRUE(ReadSettingsFile(settings.Path()).recordMoves);
        Click(window, IDC_RECORD_MOVES);
        EXPECT_FALSE(checked());
        EXPECT_FALSE(ReadSettingsFile(settings.Path()).recordMoves);
        ::DestroyWindow(window);
    }
    ::RemoveDirectoryW(folder.c_str());
}

} // namespace
} // namespace loopdeck
