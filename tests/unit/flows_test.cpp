// The flows of both windows, one at a time: what becomes of what arrives
// while one waits on the user, the hold on the engine under Loopdeck's own
// windows, a recording under way as unsaved work, Play once's pause, and a
// macro's edit. A stand-in window answers from a script.
#include "document/flows.h"
#include "document/status_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/fake_platform.h"

namespace loopdeck::testing {
namespace {

// Num Lock is the setup key in these tests and 145 the clean key. The worksheets below name the
// same two in their first lines.
constexpr KeyCode kNumLock = 144;
constexpr KeyCode kScrollLock = 145;
constexpr KeyCode kCtrl = 17;
constexpr KeyCode kF1 = 112;
constexpr KeyCode kF2 = 113;

// Answers the flows from scripts and writes down what they asked. A question or file dialog first
// logs itself, then runs Under, and then takes the next answer from the front of its list; with
// the list empty it answers Cancel or an empty path. The silent methods leave no trace in the log,
// so a test that compares the whole log sees questions, errors, refusals and the minimizing and
// restoring, but no notes or state changes.
class StandIn final : public IFlowWindow {
public:
    std::vector<SaveAnswer> answers;
    std::vector<NativePath> paths;
    std::vector<std::string> log;
    std::vector<std::string> questions; // the first line of each "Save changes" question
    std::vector<std::function<void()>> posted;
    bool focused = false;
    // Runs while the file dialog or the question is up.
    std::function<void()> underDialog;
    // Not owned; the fixture sets it once the flows exist. While it is null, Under leaves the two
    // flags below as they are.
    CMacroEngine* engine = nullptr;
    // Both flags are read as a dialog opens, before the scripted action runs, and a later dialog
    // overwrites them.
    bool heldUnderDialog = false;
    bool playingUnderDialog = false;

    void Under() {
        if (engine != nullptr) {
            heldUnderDialog = engine->IsHeld();
            playingUnderDialog = engine->IsPlaying();
        }
        // The action is taken out before it runs. It therefore runs under the first dialog only,
        // and a dialog that it opens itself does not start it again.
        if (underDialog)
            std::exchange(underDialog, {})();
    }
    SaveAnswer AskSaveChanges(const SaveQuestion& question) override {
        log.push_back("ask save changes");
        questions.push_back(question.text);
        // Comes before the answer is picked, so that what arrives under the question has happened
        // by the time the flow learns the answer.
        Under();
        if (answers.empty())
            return SaveAnswer::Cancel;
        const SaveAnswer a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    NativePath AskWorksheetPath(bool save, const NativePath&, const NativePath&) override {
        log.push_back(save ? "ask save path" : "ask load path");
        Under();
        if (paths.empty())
            return {};
        const NativePath p = paths.front();
        paths.erase(paths.begin());
        return p;
    }
    void ShowFileError(bool, const NativePath&, const std::string& reason) override {
        log.push_back("error: " + reason);
    }
    void ShowRefusal(const std::string& text) override { log.push_back("refused: " + text); }
    bool AskYesNo(const std::string&, const std::string&, const std::string&) override {
        return true;
    }
    void ShowNote(const std::string&) override {}
    void ShowState() override {}
    void EnableSettings(bool) override {}
    bool ConfirmDelete(const std::string&) override { return true; }
    void MinimizeForPlayOnce(std::uint32_t) override { log.push_back("minimize"); }
    void RestoreAfterPlayOnce() override { log.push_back("restore"); }
    // Keeps the task instead of running it, as a window's message queue would. A hand-over that
    // was put off waits here until the test calls RunPosted.
    void Post(std::function<void()> task) override { posted.push_back(std::move(task)); }
    void ShowPickPrompt(bool) override {}
    KeyCode CaptureHotkey(CMacroEngine&, KeyCode) override { return 120; }
    // False unless a test says otherwise, which to Play once means that the focus has left
    // Loopdeck.
    bool HasFocus() override { return focused; }

    void RunPosted() {
        // The list is emptied before its tasks run. A task that posts another one adds to the new
        // list, so the loop's own list does not change under it, and the new task waits for the
        // next call.
        for (auto& task : std::exchange(posted, {}))
            task();
    }
};

// Copies character by character without decoding, so the test paths have to be plain ASCII.
NativePath Native(const std::string& path) {
    return NativePath(path.begin(), path.end());
}

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "loopdeck-flows-" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps the \r\n of the sheets as written. The temporary stream closes at the end
    // of the statement, so the file is complete when this returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// One macro on Ctrl+F2 that types B.
const std::string kSheet = "*144\r\n**145\r\n***17,113\r\n66,1,0,0,10\r\n66,0,0,0,10\r\n";

// The flows on a fake platform and a scripted window. The order of the members matters: the flows
// are given references to the other two, so they are built last and destroyed first.
struct Fixture {
    FakePlatform fake;
    StandIn window;
    CFlows flows{fake, window};

    Fixture() {
        window.engine = &flows.Engine();
        // Attaching hands the fake's timer ticks to the engine; without it the timers would fire
        // and no key would be read.
        fake.Attach(&flows.Engine());
        flows.Engine().Start();
    }
    // The timer has to be the one that runs in the current mode: TIMER_IDLE while the engine is
    // idle or playing, TIMER_RECORD while it defines or records.
    void Combo(std::initializer_list<KeyCode> keys, unsigned timer) {
        PressAndRelease(fake, keys, timer);
    }
    // Three steps through the modes: the setup key leads from idle to Defining, the trigger from
    // there to Recording, and A is then typed so that the macro is not empty. The timer changes
    // after the first step because Defining already reads the keys on the record timer.
    void BeginRecording(std::initializer_list<KeyCode> trigger) {
        Combo({kNumLock}, TIMER_IDLE);
        Combo(trigger, TIMER_RECORD);
        Combo({65}, TIMER_RECORD);
    }
    // The second press of the setup key ends the recording and stores the macro, which leaves the
    // document changed. Many tests below rely on that to make a flow ask about saving.
    void Record(std::initializer_list<KeyCode> trigger) {
        BeginRecording(trigger);
        Combo({kNumLock}, TIMER_RECORD);
    }
    // Returns the engine's own list and not a copy, so it shows later edits; a reference to a
    // macro in it lasts no longer than the macro.
    const auto& Macros() { return Inside(flows.Engine()).m_macros; }
};

// --- the one table -------------------------------------------------------------

struct DecideCase {
    Request request;
    Flow running;
    Verdict verdict;
};

// Decide needs no fixture: its verdict depends on nothing but the request and the running flow.
// The flow tests further down check that the verdicts are carried out.
TEST(Flows, DecideSaysWhatBecomesOfWhatArrives) {
    using R = Request;
    using F = Flow;
    using V = Verdict;
    const DecideCase cases[] = {
        // Nothing runs: everything runs, but a Play once that is over.
        {R::Tick, F::None, V::Run},
        {R::HandOver, F::None, V::Run},
        {R::SessionEnd, F::None, V::Run},
        {R::Command, F::None, V::Run},
        {R::DesktopLock, F::None, V::Run},
        {R::PlayOnceDue, F::None, V::Drop},
        // A command that asks: ticks and locks reach the held engine, a
        // hand-over waits, the end of the session and other commands never
        // come up over the question, Play once is not played under it.
        {R::Tick, F::Command, V::Run},
        {R::DesktopLock, F::Command, V::Run},
        {R::HandOver, F::Command, V::Defer},
        {R::SessionEnd, F::Command, V::Drop},
        {R::Command, F::Command, V::Drop},
        {R::PlayOnceDue, F::Command, V::Drop},
        // A pick polls the keys itself: the engine's ticks and a lock wait.
        {R::Tick, F::Pick, V::Defer},
        {R::DesktopLock, F::Pick, V::Defer},
        {R::HandOver, F::Pick, V::Defer},
        {R::SessionEnd, F::Pick, V::Drop},
        {R::Command, F::Pick, V::Drop},
        // Play once's pause gives way to what needs the user at the window.
        {R::Tick, F::PlayOncePause, V::Run},
        {R::HandOver, F::PlayOncePause, V::CallOffPlayOnce},
        {R::SessionEnd, F::PlayOncePause, V::CallOffPlayOnce},
        {R::Command, F::PlayOncePause, V::Drop},
        {R::PlayOnceDue, F::PlayOncePause, V::Run},
    };
    for (const DecideCase& c : cases) {
        // The enumerations are cast to numbers for the trace, so a failing row is named by its two
        // values.
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.request) << " during "
                                          << static_cast<int>(c.running));
        EXPECT_EQ(CFlows::Decide(c.request, c.running), c.verdict);
    }
}

// --- a recording under way is unsaved work ---------------------------------------

struct RecordingCase {
    const char* name;
    bool clean; // Clean, else the end (OK, Esc, the close box)
    SaveAnswer answer;
    bool done;          // the action went on
    // Looked at for the end only, see below. After a cancelled end it is 0, because a recording
    // under way is not in the list until it is ended.
    std::size_t stored; // macros afterwards
    bool recording;     // the recording goes on
};

class RecordingQuestion : public ::testing::TestWithParam<RecordingCase> {};

// Records, asks for Clean or the end by a mouse click, and lets the scripted answer decide. Save
// stores and writes the recording before the action goes on, Don't save drops it, and Cancel
// leaves it running as if nothing had been asked.
TEST_P(RecordingQuestion, AsksAndTheAnswerDecides) {
    const RecordingCase& c = GetParam();
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string file = TempPath(std::string(c.name) + ".ws");
    // A file left by an earlier run could otherwise pass for the one that this run has to write.
    std::remove(file.c_str());
    f.window.paths = {Native(file)};
    f.window.answers = {c.answer};
    f.BeginRecording({kCtrl, kF1});
    ASSERT_TRUE(f.flows.Engine().IsRecording());
    ASSERT_FALSE(f.flows.Document().IsChanged()) << "nothing stored yet";
    // The click that gave the command: its press and release are logged.
    f.Combo({kLeftButton}, TIMER_RECORD);
    // The key handed over is the one that gave the command. Its press and release were recorded
    // just before, at the end of the macro, and have to be taken off again whatever the answer is.
    const bool done = c.clean ? f.flows.Clean(kLeftButton) : f.flows.End(kLeftButton);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(f.window.log.front(), "ask save changes");
    EXPECT_TRUE(f.window.heldUnderDialog) << "the recording pauses under the question";
    EXPECT_FALSE(f.flows.Engine().IsHeld());
    EXPECT_EQ(f.flows.Engine().IsRecording(), c.recording);
    if (!c.clean) {
        EXPECT_EQ(f.Macros().size(), c.stored);
    }
    // The macro to search for the click: the one still being recorded after Cancel, else the last
    // one stored. After Clean, or an end without saving, there is none and the search is skipped.
    const CMacro* macro = c.recording ? f.flows.Engine().CurrentMacro()
                          : f.Macros().empty() ? nullptr
                                               : f.Macros().back().get();
    if (macro != nullptr) {
        for (const MACROEVENT& e : macro->m_events)
            EXPECT_NE(e.bVk, kLeftButton) << "the click that asked is no part of the macro";
    }
    if (c.answer == SaveAnswer::Save) {
        std::ifstream saved(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
        // 17 is Ctrl and 112 is F1, the trigger of the recording. For Clean this shows that the
        // file was written before the macros were removed.
        EXPECT_NE(text.find("***17,112"), std::string::npos) << "the recording is saved";
        EXPECT_FALSE(f.flows.Document().IsChanged());
    }
    std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Flows, RecordingQuestion,
    ::testing::Values(RecordingCase{"end_save", false, SaveAnswer::Save, true, 1, false},
                      RecordingCase{"end_dont_save", false, SaveAnswer::DontSave, true, 0, false},
                      RecordingCase{"end_cancel", false, SaveAnswer::Cancel, false, 0, true},
                      RecordingCase{"clean_save", true, SaveAnswer::Save, true, 0, false},
                      RecordingCase{"clean_cancel", true, SaveAnswer::Cancel, false, 0, true}));

// While only the trigger is being defined there is nothing to lose, so the end goes ahead: no
// question in the log, and the definition is gone.
TEST(Flows, ADefinitionIsCancelledWithoutAQuestion) {
    Fixture f;
    f.Combo({kNumLock}, TIMER_IDLE);
    ASSERT_TRUE(f.flows.Engine().IsDefining());
    EXPECT_TRUE(f.flows.End());
    EXPECT_TRUE(f.window.log.empty());
    EXPECT_TRUE(f.flows.Engine().IsIdle());
}

// --- Loopdeck's own windows hold the engine ------------------------------------------

TEST(Flows, APlayingMacroStopsBeforeTheSaveDialogAndTheSetupKeyThereStartsNothing) {
    Fixture f;
    f.Record({kCtrl, kF1});
    f.Combo({kCtrl, kF1}, TIMER_IDLE);
    ASSERT_TRUE(f.flows.Engine().IsPlaying());
    const std::string file = TempPath("held.ws");
    f.window.paths = {Native(file)};
    // Presses the setup key while the file dialog is up. The engine still gets the tick, so what
    // keeps it idle is the hold and not a missing tick.
    f.window.underDialog = [&f] { f.Combo({kNumLock}, TIMER_IDLE); };
    EXPECT_TRUE(f.flows.Save());
    EXPECT_TRUE(f.window.heldUnderDialog);
    EXPECT_FALSE(f.window.playingUnderDialog) << "no macro types into the file dialog";
    EXPECT_TRUE(f.flows.Engine().IsIdle()) << "the setup key in the dialog started nothing";
    EXPECT_FALSE(f.flows.Engine().IsHeld());
    // The same keys on the same timer now begin a definition, which shows that the hold ended with
    // the dialog.
    f.Combo({kNumLock}, TIMER_IDLE);
    EXPECT_TRUE(f.flows.Engine().IsDefining()) << "after the dialog the keys act again";
    std::remove(file.c_str());
}

// The hotkeys switch: off stops what plays and the setup key starts nothing,
// the mode (and with it the status line and the tray icon) says so; it is no
// command while a question is open.
TEST(Flows, TheHotkeysSwitchStopsWhatPlaysAndShowsAsAMode) {
    Fixture f;
    f.Record({kCtrl, kF1});
    f.Combo({kCtrl, kF1}, TIMER_IDLE);
    ASSERT_TRUE(f.flows.Engine().IsPlaying());
    EXPECT_TRUE(f.flows.SwitchHotkeys(false));
    EXPECT_FALSE(f.flows.HotkeysOn());
    EXPECT_FALSE(f.flows.Engine().IsPlaying());
    // 4 is the mode with the hotkeys off. Once they are on again and nothing runs, the mode below
    // is 0.
    EXPECT_EQ(ModeOf(f.flows.Engine()), 4);
    EXPECT_EQ(f.flows.StatusText(), kHotkeysOffText);
    f.Combo({kNumLock}, TIMER_IDLE);
    EXPECT_TRUE(f.flows.Engine().IsIdle());

    f.window.paths = {Native(TempPath("switch.ws"))};
    // The command is dropped and not kept for later: the hotkeys are still off after the save, and
    // a second call is needed to switch them on.
    f.window.underDialog = [&f] { EXPECT_FALSE(f.flows.SwitchHotkeys(true)); };
    EXPECT_TRUE(f.flows.Save());
    EXPECT_FALSE(f.flows.HotkeysOn()) << "dropped under the Save dialog";
    EXPECT_TRUE(f.flows.SwitchHotkeys(true));
    EXPECT_EQ(ModeOf(f.flows.Engine()), 0);
    f.Combo({kNumLock}, TIMER_IDLE);
    EXPECT_TRUE(f.flows.Engine().IsDefining());
    std::remove(TempPath("switch.ws").c_str());
}

// Switched off during a recording, the hotkeys end it as the setup key would,
// and the click on the switch is no part of the stored macro.
TEST(Flows, TheHotkeysSwitchEndsARecordingWithoutItsClick) {
    Fixture f;
    f.BeginRecording({kCtrl, kF1});
    // The click is recorded behind the A from BeginRecording. Handing its key to SwitchHotkeys
    // takes it off the end, so the macro keeps A and loses the button.
    f.Combo({kLeftButton}, TIMER_RECORD);
    EXPECT_TRUE(f.flows.SwitchHotkeys(false, kLeftButton));
    EXPECT_FALSE(f.flows.Engine().IsRecording());
    EXPECT_FALSE(f.flows.Engine().IsHeld());
    ASSERT_EQ(f.Macros().size(), 1u);
    ASSERT_FALSE(f.Macros().back()->m_events.empty()) << "the key typed before the click stays";
    for (const MACROEVENT& e : f.Macros().back()->m_events)
        EXPECT_NE(e.bVk, kLeftButton);
    EXPECT_TRUE(f.flows.Document().IsChanged());
}

// The question before something is lost names what asked: each command, and
// the end of the desktop session apart from a close.
TEST(Flows, TheSaveQuestionNamesTheCommandOrEndThatAsked) {
    struct Case {
        // The part of the question that changes, between "Save changes to your macros before" and
        // the question mark. For a close the full text reads "Save changes to your macros before
        // closing Loopdeck?".
        const char* before;
        std::function<void(Fixture&)> ask;
    };
    const Case cases[] = {
        {"closing Loopdeck", [](Fixture& f) { EXPECT_FALSE(f.flows.End()); }},
        {"your desktop session ends",
         [](Fixture& f) { EXPECT_FALSE(f.flows.EndOfDesktopSession()); }},
        {"Clean removes them", [](Fixture& f) { EXPECT_FALSE(f.flows.Clean()); }},
        {"opening another worksheet", [](Fixture& f) { EXPECT_FALSE(f.flows.Load()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Fixture f;
        f.Record({kCtrl, kF1});
        // With Cancel the four calls answer false, and the question is the only thing that
        // happened.
        f.window.answers = {SaveAnswer::Cancel};
        c.ask(f);
        // Compares the whole list, so a flow that asked twice would fail too.
        EXPECT_EQ(f.window.questions,
                  std::vector<std::string>{"Save changes to your macros before " +
                                           std::string(c.before) + "?"});
    }
}

// --- Load asks once and means it ---------------------------------------------------

struct ArrivalCase {
    const char* name;
    std::function<void(Fixture&, const NativePath& other)> arrive;
};

TEST(Flows, NothingThatArrivesDuringLoadsQuestionChangesTheMacrosItWasAbout) {
    const std::string sheet = TempPath("load.ws");
    const std::string other = TempPath("other.ws");
    WriteFile(sheet, kSheet);
    // A different trigger and a different key, 114 and 67, so that macros from this sheet could
    // not be mistaken for those of the first.
    WriteFile(other, "*144\r\n**145\r\n***114\r\n67,1,0,0,10\r\n67,0,0,0,10\r\n");
    const ArrivalCase cases[] = {
        {"a hand-over", [](Fixture& f, const NativePath& o) { f.flows.HandOver(o); }},
        {"the end of the session",
         [](Fixture& f, const NativePath&) { EXPECT_FALSE(f.flows.EndOfDesktopSession()); }},
        {"a lock and an unlock",
         [](Fixture& f, const NativePath&) {
             f.flows.SetDesktopLocked(true);
             f.flows.SetDesktopLocked(false);
         }},
        {"the end of a Play once pause", [](Fixture& f, const NativePath&) { f.flows.PlayOnceDue(); }},
        {"a trigger's tick", [](Fixture& f, const NativePath&) { f.Combo({kCtrl, kF1}, TIMER_IDLE); }},
        {"another command", [](Fixture& f, const NativePath&) { EXPECT_FALSE(f.flows.Clean()); }},
    };
    for (const ArrivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The stored recording is what makes Load ask. Its trigger Ctrl+F1 is also the one that
        // the tick case presses under the question.
        f.Record({kCtrl, kF1});
        f.window.answers = {SaveAnswer::DontSave};
        f.window.paths = {Native(sheet)};
        f.window.underDialog = [&] { c.arrive(f, Native(other)); };
        EXPECT_TRUE(f.flows.Load());
        EXPECT_EQ(f.window.log, (std::vector<std::string>{"ask save changes", "ask load path"}))
            << "one question, one file dialog";
        ASSERT_EQ(f.Macros().size(), 1u);
        // The sheet's trigger is 17,113, so the second key is F2. The recorded macro had F1 there,
        // and the other sheet has a trigger of one key.
        EXPECT_EQ(f.Macros()[0]->m_keys[1], kF2) << "the file's macros, and only them";
        EXPECT_TRUE(f.flows.Engine().IsIdle());
        EXPECT_FALSE(f.flows.Document().IsChanged());
        // A hand-over that waited runs now, as a flow of its own.
        f.window.RunPosted();
    }
    std::remove(sheet.c_str());
    std::remove(other.c_str());
}

// --- Play once ------------------------------------------------------------------------

TEST(Flows, AHandOverDuringPlayOncesPauseCallsItOff) {
    Fixture f;
    f.Record({kCtrl, kF1});
    const MacroId id = f.Macros()[0]->m_id;
    // Begins the pause and minimizes the window. Nothing plays until PlayOnceDue, which the window
    // calls when the pause is over and the test calls by hand.
    ASSERT_TRUE(f.flows.PlayOnce(id));
    ASSERT_EQ(f.flows.Running(), Flow::PlayOncePause);
    const std::string sheet = TempPath("pause.ws");
    WriteFile(sheet, kSheet);
    f.window.answers = {SaveAnswer::Cancel};
    f.flows.HandOver(Native(sheet));
    // The window comes back before the question is asked, or the user would not see it.
    EXPECT_EQ(f.window.log, (std::vector<std::string>{"minimize", "restore", "ask save changes"}));
    // The pause was called off, so its end now arrives with no flow running and is dropped. The
    // second that follows would show a playback that started late.
    f.flows.PlayOnceDue();
    f.fake.Advance(1000);
    EXPECT_TRUE(f.flows.Engine().IsIdle()) << "nothing plays after the question";
    EXPECT_TRUE(f.fake.LogOf({"key"}).empty());
    std::remove(sheet.c_str());
}

// The keys of a macro go to the window with the focus. If that is still Loopdeck when the pause
// ends, nothing plays and the status line says so; either way the flow is over.
TEST(Flows, PlayOncePlaysOnlyOnceTheFocusHasLeftLoopdeck) {
    for (const bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "Loopdeck kept the focus" : "the focus went back");
        Fixture f;
        f.Record({kCtrl, kF1});
        f.window.focused = focused;
        ASSERT_TRUE(f.flows.PlayOnce(f.Macros()[0]->m_id));
        f.flows.PlayOnceDue();
        EXPECT_EQ(f.flows.Engine().IsPlaying(), !focused);
        // rfind with position 0 tests whether the text begins with these words; the rest of the
        // message is left open.
        EXPECT_EQ(f.flows.StatusText().rfind("Play once was called off", 0) == 0, focused)
            << f.flows.StatusText();
        EXPECT_EQ(f.flows.Running(), Flow::None);
    }
}

// After a recording, the status line says how to play it, for a few seconds
// or until the next change; a recording thrown away says nothing of it.
TEST(Flows, AfterARecordingTheStatusLineSaysHowToPlayItUntilTimeOrAChangeEndsIt) {
    // The two texts are compared in full: the hint names the trigger just recorded, and the idle
    // text is what the line falls back to.
    const std::string idle = "Press Num Lock, then the keys for a new trigger, to record a macro";
    const std::string hint = "Press Ctrl+F1 to play it";
    struct Case {
        const char* name;
        std::function<void(Fixture&)> after;
        // Whether the hint is still there after the action. The first case stops 600 ms short of
        // the limit, which leaves room for the time that has passed since the recording ended.
        bool hintStays;
    };
    const Case cases[] = {
        {"a moment later", [](Fixture& f) { f.fake.Advance(kPlayHintMs - 600); }, true},
        {"a few seconds later", [](Fixture& f) { f.fake.Advance(kPlayHintMs); }, false},
        {"a rename", [](Fixture& f) { f.flows.Engine().SetMacroName(0, "x"); }, false},
        {"another definition", [](Fixture& f) { f.Combo({kNumLock}, TIMER_IDLE); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.BeginRecording({kCtrl, kF1});
        EXPECT_EQ(f.flows.StatusText().rfind("Recording Ctrl+F1", 0), 0u);
        f.Combo({kNumLock}, TIMER_RECORD);
        EXPECT_EQ(f.flows.StatusText(), hint);
        c.after(f);
        EXPECT_EQ(f.flows.StatusText() == hint, c.hintStays) << f.flows.StatusText();
        if (!c.hintStays) {
            // Lets more ticks pass and asks again, since a hint that was merely covered by another
            // text could return.
            f.fake.Advance(100);
            EXPECT_NE(f.flows.StatusText(), hint) << "it does not come back";
        }
    }
    Fixture f;
    f.BeginRecording({kCtrl, kF1});
    EXPECT_NE(f.flows.StatusText(), hint);
    // A discarded recording leaves no macro to play, so the line goes straight to the idle text.
    f.Combo({145}, TIMER_RECORD); // the clean key throws it away
    EXPECT_EQ(f.flows.StatusText(), idle);
}

// --- a macro's edit ---------------------------------------------------------------------

struct EditCase {
    const char* name;
    // No value stands for a text that is not a number, and the 64 bits let a number too large for
    // the macro's own field reach the check unchanged.
    std::optional<std::uint64_t> repeat;
    std::optional<std::uint64_t> speed;
    // The field that the refusal has to name, or nothing if the edit is accepted.
    std::optional<MacroField> refused;
};

// The last row needs the wide type: 4294967396 is 2^32 + 100, so cut to 32 bits it would pass as
// an ordinary speed of 100. The repeat count 0 is in range and means until stopped, while 1000001
// is one past the limit.
TEST(MacroEdit, OutOfRangeValuesAreRefusedWithOneSetOfTexts) {
    const EditCase cases[] = {
        {"in range", 3, 150, std::nullopt},
        {"until stopped, the slowest", 0, 10, std::nullopt},
        {"one cycle too many", 1000001, 100, MacroField::Repeat},
        {"no number", std::nullopt, 100, MacroField::Repeat},
        {"twice the fastest", 5, 2000, MacroField::Speed},
        {"too slow", 5, 5, MacroField::Speed},
        {"past 2^32", 5, 4294967396ULL, MacroField::Speed},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with values of its own, so that a refusal which had already written something
        // would show.
        MacroEdit edit{"before", 1, 100};
        const auto refusal = ReadMacroEdit("name", c.repeat, c.speed, edit);
        ASSERT_EQ(refusal.has_value(), c.refused.has_value());
        if (refusal) {
            EXPECT_EQ(refusal->field, *c.refused);
            EXPECT_EQ(edit.name, "before") << "a refused edit changes nothing";
        } else {
            // Both values are present here: the rows without a number expect a refusal and end in
            // the other branch.
            EXPECT_EQ(edit.repeat, *c.repeat);
            EXPECT_EQ(edit.speed, *c.speed);
        }
    }
    // Spaces around the number are ignored, but the rest has to be digits to the end: "4x" is no
    // number, not 4.
    EXPECT_EQ(ReadDecimal(" 42 "), 42u);
    EXPECT_EQ(ReadDecimal("4x"), std::nullopt);
    EXPECT_EQ(ReadDecimal(""), std::nullopt);
}

TEST(MacroEdit, OnlyWhatChangedIsAppliedAndTheFirstRefusalEndsIt) {
    Fixture f;
    f.Record({kCtrl, kF1});
    const CMacro& macro = *f.Macros()[0];
    const MacroEdit before{"", macro.m_repeat, macro.m_speed};
    // The revision counts changes in the engine, so an equal value afterwards shows that not even
    // a change to the same value was made.
    const unsigned revision = f.flows.Engine().Revision();
    EXPECT_TRUE(ApplyMacroEdit(f.flows.Actions(), macro.m_id, before, before));
    EXPECT_EQ(f.flows.Engine().Revision(), revision) << "an untouched dialog changes nothing";
    // The semicolon makes the name unacceptable. The name is applied first, so the repeat count 3
    // and the speed 200 never get their turn; the same two values are taken below with a valid
    // name.
    EXPECT_FALSE(ApplyMacroEdit(f.flows.Actions(), macro.m_id, before, {"a;b", 3, 200}));
    EXPECT_EQ(f.flows.Engine().Revision(), revision) << "the refused name stops the rest";
    EXPECT_TRUE(ApplyMacroEdit(f.flows.Actions(), macro.m_id, before, {"Greeting", 3, 200}));
    EXPECT_EQ(f.Macros()[0]->m_name, "Greeting");
    EXPECT_EQ(f.Macros()[0]->m_repeat, 3u);
    EXPECT_EQ(f.Macros()[0]->m_speed, 200u);
}

struct HeldEditCase {
    const char* name;
    KeyCode trigger;  // the macro types A
    MacroEdit after;  // from a macro that plays until stopped at 100%
    bool applied;
    // An empty refusal expects no box. The marker from the test stands for the engine's own
    // reason, which can be asked for only once the macro exists.
    std::string nameAfter, refusal; // the macro's name afterwards, the box's text
    std::uint32_t repeat;
    bool held;
};

// The fields are applied in order: name, repeat count, then play while held. A refusal ends the
// edit but takes nothing back, so the third case answers false and still leaves the repeat count
// at 3, while the refused name of the fourth leaves it at 0.
TEST(MacroEdit, PlayWhileHeldIsRefusedWithItsReasonAfterWhatCameBefore) {
    const std::string sendsTrigger = "the reason, filled in below";
    const HeldEditCase cases[] = {
        {"a macro of other keys", kF1, {"", 0, 100, true}, true, "", "", 0, true},
        {"one that types its own trigger key", 65, {"", 0, 100, true}, false, "", sendsTrigger, 0,
         false},
        {"the repeat count before it is taken", 65, {"", 3, 100, true}, false, "", sendsTrigger, 3,
         false},
        {"a refused name stops everything after it", 65, {"a;b", 3, 100, true}, false, "",
         NameProblem("a;b"), 0, false},
    };
    for (const HeldEditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The recording types A, key 65. With 65 as the trigger as well, the macro would send its
        // own trigger key, which is what playing while held does not allow.
        f.Record({c.trigger});
        const CMacro& macro = *f.Macros()[0];
        const MacroEdit before{"", macro.m_repeat, macro.m_speed, false};
        const std::string reason = WhyNotPlayWhileHeld(macro);
        EXPECT_EQ(reason.empty(), c.trigger != 65);
        EXPECT_EQ(ApplyMacroEdit(f.flows.Actions(), macro.m_id, before, c.after), c.applied);
        EXPECT_EQ(f.Macros()[0]->m_name, c.nameAfter);
        EXPECT_EQ(f.Macros()[0]->m_repeat, c.repeat);
        EXPECT_EQ(f.Macros()[0]->m_playWhileHeld, c.held);
        // Builds the boxes expected: none for an empty refusal, else one, with the marker replaced
        // by the reason asked for above.
        const std::vector<std::string> refused =
            c.refusal.empty() ? std::vector<std::string>{}
                              : std::vector<std::string>{"refused: " +
                                                         (c.refusal == sendsTrigger ? reason
                                                                                    : c.refusal)};
        std::vector<std::string> boxes;
        // The log may hold other entries, so only the refusals are picked out and compared.
        for (const std::string& line : f.window.log) {
            if (line.rfind("refused: ", 0) == 0)
                boxes.push_back(line);
        }
        EXPECT_EQ(boxes, refused);
    }
    // Back from held to a playback until stopped; the row shows either.
    Fixture f;
    f.Record({kF1});
    const MacroId id = f.Macros()[0]->m_id;
    ASSERT_TRUE(ApplyMacroEdit(f.flows.Actions(), id, {"", 0, 100, false}, {"", 0, 100, true}));
    CMacroList list;
    // The rows keep what they showed at the last update, so the list is updated again after the
    // second edit.
    list.Update(f.flows.Engine());
    EXPECT_TRUE(MacroEdit::Of(list.Rows()[0]).whileHeld);
    ASSERT_TRUE(ApplyMacroEdit(f.flows.Actions(), id, {"", 0, 100, true}, {"", 0, 100, false}));
    list.Update(f.flows.Engine());
    EXPECT_FALSE(MacroEdit::Of(list.Rows()[0]).whileHeld);
    EXPECT_FALSE(f.Macros()[0]->m_playWhileHeld);
}

// --- the list's refresh policy ---------------------------------------------------------

TEST(RefreshPolicy, AtOnceAtAChangeOfModeElseEveryQuarterSecond) {
    Fixture f;
    CRefreshPolicy policy;
    // The first call has nothing to compare with and refreshes. At 1100 just 100 ms have passed;
    // at 1250 the quarter second is full.
    EXPECT_TRUE(policy.AfterTick(f.flows.Engine(), 1000));
    EXPECT_FALSE(policy.AfterTick(f.flows.Engine(), 1100));
    EXPECT_TRUE(policy.AfterTick(f.flows.Engine(), 1250));
    f.Combo({kNumLock}, TIMER_IDLE);
    // Just 10 ms after the last refresh, so it is the change of mode that counts here and not the
    // time.
    EXPECT_TRUE(policy.AfterTick(f.flows.Engine(), 1260)) << "Defining shows at once";
    EXPECT_FALSE(policy.AfterTick(f.flows.Engine(), 1270));
    // 0xFFFFFF00 is 2^32 - 256, so the sum wraps to 1004, a smaller number than 1260. Taken as an
    // unsigned difference it is still a long time after, and a refresh is due; a plain comparison
    // with 1260 + 250 would say not yet.
    EXPECT_TRUE(policy.AfterTick(f.flows.Engine(), 1260 + 0xFFFFFF00u)) << "across the wrap";
}

// --- the notification area's icon ------------------------------------------------------

// A click on the icon stops a playing macro before the window comes up, and
// changes nothing else: a recording goes on.
TEST(TrayFlows, AClickStopsAPlayingMacroFirstAndNothingElse) {
    Fixture f;
    f.Record({kCtrl, kF1});
    f.Combo({kCtrl, kF1}, TIMER_IDLE);
    ASSERT_TRUE(f.flows.Engine().IsPlaying());
    f.flows.StopForTray();
    EXPECT_TRUE(f.flows.Engine().IsIdle());
    // A second click finds nothing playing and has to leave the idle engine as it is.
    f.flows.StopForTray();
    EXPECT_TRUE(f.flows.Engine().IsIdle());
    f.BeginRecording({kCtrl, kF2});
    f.flows.StopForTray();
    EXPECT_TRUE(f.flows.Engine().IsRecording());
}

// The menu: a playing macro stops before it opens, nothing typed while it is
// open starts anything, and the item chosen runs once it has closed.
TEST(TrayFlows, TheMenuStopsWhatPlaysHoldsTheEngineAndRunsTheItemChosen) {
    const struct {
        TrayCommand chosen;
        // Only the hotkeys item changes the switch, from on to off.
        bool hotkeysAfter;
    } cases[] = {
        {TrayCommand::None, true},
        {TrayCommand::Show, true},
        {TrayCommand::Hotkeys, false},
        {TrayCommand::Exit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.chosen));
        Fixture f;
        f.Record({kCtrl, kF1});
        f.Combo({kCtrl, kF1}, TIMER_IDLE);
        ASSERT_TRUE(f.flows.Engine().IsPlaying());
        // Both start with the wrong value, so the checks below cannot pass unless the menu really
        // stopped the macro and held the engine.
        bool playingUnder = true, heldUnder = false;
        TrayMenuItems offered{};
        // Opens the menu's flow, which lasts until EndTrayMenu. The two calls belong together, and
        // the keys and the command between them arrive while the menu is open.
        offered = f.flows.BeginTrayMenu();
        playingUnder = f.flows.Engine().IsPlaying();
        heldUnder = f.flows.Engine().IsHeld();
        f.Combo({kNumLock}, TIMER_IDLE);
        EXPECT_FALSE(f.flows.Clean()) << "no command while the menu is open";
        // Returns the chosen item once the hold is over. The hotkeys switch has already been
        // carried out by then; showing the window or leaving the program is left to the caller.
        const TrayCommand result = f.flows.EndTrayMenu(c.chosen);
        EXPECT_EQ(result, c.chosen);
        EXPECT_FALSE(playingUnder) << "no macro types into the menu";
        EXPECT_TRUE(heldUnder);
        // The second item is the hotkeys switch, ticked because the hotkeys are on when the menu
        // opens.
        EXPECT_TRUE(offered[1].enabled && offered[1].checked && offered[2].enabled);
        EXPECT_TRUE(f.flows.Engine().IsIdle()) << "the setup key under the menu started nothing";
        EXPECT_EQ(f.flows.HotkeysOn(), c.hotkeysAfter);
        EXPECT_EQ(f.flows.Running(), Flow::None);
    }
}

// Under a question of another flow the menu offers only "Show Loopdeck":
// the question decides first.
TEST(TrayFlows, UnderAQuestionTheMenuOffersOnlyToShowTheWindow) {
    Fixture f;
    f.Record({kCtrl, kF1});
    const std::string file = TempPath("tray.ws");
    f.window.paths = {Native(file)};
    TrayMenuItems offered{};
    TrayCommand hotkeys = TrayCommand::None, show = TrayCommand::None;
    // Opens the menu twice while the Save dialog is up. The hotkeys item, which was not offered,
    // comes back as None and changes nothing, while Show is passed on.
    f.window.underDialog = [&] {
        offered = f.flows.BeginTrayMenu();
        hotkeys = f.flows.EndTrayMenu(TrayCommand::Hotkeys);
        f.flows.BeginTrayMenu();
        show = f.flows.EndTrayMenu(TrayCommand::Show);
    };
    // The save completes although the menu was opened and closed under its dialog: the inner menu
    // does not end the flow around it.
    EXPECT_TRUE(f.flows.Save());
    EXPECT_TRUE(offered[0].enabled);
    EXPECT_FALSE(offered[1].enabled || offered[2].enabled);
    EXPECT_EQ(hotkeys, TrayCommand::None);
    EXPECT_EQ(show, TrayCommand::Show);
    EXPECT_TRUE(f.flows.HotkeysOn());
    std::remove(file.c_str());
}

} // namespace
} // namespace loopdeck::testing
