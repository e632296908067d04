// The flows that both windows run through the document: what is saved, kept or
// lost for each action, whether anything changed, and what the user answers.
// A stand-in window answers the questions from a script and logs them.
#include "document/document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/engine_harness.h"
#include "worksheet/file_io.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/fake_platform.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The setup key a fresh engine has. Pressed while idle it opens a definition, and pressed again it
// ends the recording and stores the macro. Its partner, the clean key, is written as the plain
// number 145 in the tests below.
constexpr KeyCode kNumLock = 144;
constexpr KeyCode kCtrl = 17;
constexpr KeyCode kF1 = 112;
constexpr KeyCode kF2 = 113;

// Each question takes the front entry of its script and removes it, so a test lists its answers in
// the order the document will ask. When a script runs dry, the method records a test failure and
// still has to return something, because ADD_FAILURE does not leave the function. Entries left
// over are not noticed here; a test that cares checks that the script is empty afterwards.
class StandInWindow final : public IDocumentWindow {
public:
    // The answers, in the order the questions come.
    std::vector<SaveAnswer> answers;
    std::vector<NativePath> paths; // an empty path cancels the file dialog
    std::vector<bool> yesNo;       // the answers to the two-answer questions
    // One entry for each question, file dialog, error box and refusal, in the order they came.
    // Notes and state updates leave no entry, so a test can demand an empty log while a note is
    // showing.
    std::vector<std::string> log;
    std::vector<std::string> questions; // the first line of each "Save changes" question
    std::string note;
    bool settingsEnabled = true;
    // What the latest file dialog was offered as folder and name. Each dialog overwrites them,
    // also one that is then cancelled, which is how tests see the proposal without saving
    // anything.
    NativePath askedFolder, askedName;

    // The log entry is made before the script is looked at, so an unexpected question shows up
    // there as well. Cancel is the answer then, which makes the document give up the action rather
    // than go on and lose macros.
    SaveAnswer AskSaveChanges(const SaveQuestion& question) override {
        log.push_back("ask save changes");
        questions.push_back(question.text);
        if (answers.empty()) {
            ADD_FAILURE() << "a question nobody expected";
            return SaveAnswer::Cancel;
        }
        const SaveAnswer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    // Save and Load dialogs draw from the same queue of paths. An action that first saves and then
    // loads therefore needs the path to save to in front of the path to load from.
    NativePath AskWorksheetPath(bool save, const NativePath& folder,
                                const NativePath& name) override {
        log.push_back(save ? "ask save path" : "ask load path");
        askedFolder = folder;
        askedName = name;
        if (paths.empty()) {
            ADD_FAILURE() << "a file dialog nobody expected";
            return {};
        }
        const NativePath path = paths.front();
        paths.erase(paths.begin());
        return path;
    }
    // The path is dropped and the reason is kept behind a prefix. LoadKeeps cuts "load error: "
    // off again by its length of 12 characters, so the prefix and that number must change
    // together.
    void ShowFileError(bool save, const NativePath&, const std::string& reason) override {
        log.push_back(std::string(save ? "save error: " : "load error: ") + reason);
    }
    void ShowRefusal(const std::string& text) override { log.push_back("refused: " + text); }
    // Logs the question with both button texts as "ask: question yes/no", which RecoveryAtStart
    // compares as a whole string. True stands for the first button, for example Restore in
    // "Restore/Discard".
    bool AskYesNo(const std::string& question, const std::string& yes,
                  const std::string& no) override {
        log.push_back("ask: " + question + " " + yes + "/" + no);
        if (yesNo.empty()) {
            ADD_FAILURE() << "a question nobody expected";
            return true;
        }
        const bool answer = yesNo.front();
        yesNo.erase(yesNo.begin());
        return answer;
    }
    // Keeps the latest note and leaves the log alone, since a note does not interrupt the user as
    // a box does.
    void ShowNote(const std::string& text) override { note = text; }
    void ShowState() override {}
    // Remembers the last call, so that LoadKeeps can check that the settings are enabled again
    // after a Load, whether the file was taken or refused.
    void EnableSettings(bool enable) override { settingsEnabled = enable; }
};

// Test paths are ASCII: the same bytes in the system's own form.
NativePath Native(const std::string& path) {
    return NativePath(path.begin(), path.end());
}

// No separator is added, because GoogleTest's TempDir already ends in one. The names are the same
// in each run, so a file of an earlier run may still be there, and a test that depends on its
// absence removes it first. The "loopdeck-document-" prefix also shows up in the question that
// Flow expects before a hand-over.
std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "loopdeck-document-" + name;
}

// The stream is a temporary that is destroyed at the end of the statement, so the bytes are
// flushed and the file closed before the document opens it. Binary mode keeps "\r\n" as written on
// all systems.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that does not exist reads as an empty string. Flow relies on this: when nothing was
// saved, the search for the recorded macro simply finds nothing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A complete session without a real window. The document is given the platform and the window when
// it is built, so both are declared before it: members are built in this order and destroyed in
// the reverse one.
struct SessionFixture {
    FakePlatform fake;
    StandInWindow window;
    CDocument document{fake, window};

    SessionFixture() {
        // The members are built before this body runs, so the document's engine already exists and
        // can be attached to the platform before it starts.
        fake.Attach(&document.Engine());
        document.Engine().Start();
    }

    // The caller names the timer that belongs to the engine's state when the keys go down:
    // TIMER_IDLE for the setup key that opens a definition or a trigger that plays a macro,
    // TIMER_RECORD for what follows inside a recording.
    void Combo(std::initializer_list<KeyCode> keys, unsigned timer) {
        PressAndRelease(fake, keys, timer);
    }
    // Records a macro with this trigger that types A, as the user would.
    void Record(std::initializer_list<KeyCode> trigger) {
        // The setup key is the one combination pressed while idle; trigger, typed key and closing
        // setup key all come during the definition. With a trigger that already has a macro, the
        // same four steps extend that macro instead of adding one.
        Combo({kNumLock}, TIMER_IDLE);
        Combo(trigger, TIMER_RECORD);
        Combo({65}, TIMER_RECORD);
        Combo({kNumLock}, TIMER_RECORD);
    }
    // Counts the macros in the engine's store. A macro still being recorded is not among them
    // until the setup key ends the recording.
    std::size_t Macros() const { return Inside(document.Engine()).m_macros.size(); }
};

// A worksheet with one macro on Ctrl+F2.
const std::string kSheet = "*144\r\n**145\r\n***17,113\r\n66,1,0,0,10\r\n66,0,0,0,10\r\n";

// The order matters: Flow uses the value as an index into its list of question endings, so a new
// action needs its text at the same place there.
enum class Action { Load, Clean, HandOver, End };

// One row of the decision table. In LoadSaveCancelled, for example, the user answers Save but then
// cancels the file dialog (savePathGiven is {false}), so nothing reaches a file and the Load must
// not go on either: savedFirst and actionDone are both false.
struct FlowCase {
    const char* name;
    Action action;
    bool changed;
    std::vector<SaveAnswer> answers;
    std::vector<bool> savePathGiven; // for each Save dialog: a file, or cancelled
    bool asked;
    bool savedFirst;   // the recorded macro reached a file before the action
    bool actionDone;   // the action went on
};

class Flow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(Flow, AsksExactlyWhenSomethingChangedAndDoesWhatTheAnswerSays) {
    const FlowCase& c = GetParam();
    SessionFixture f;
    const std::string sheet = TempPath(std::string(c.name) + ".ws");
    const std::string saved = TempPath(std::string(c.name) + "-saved.ws");
    // A file left by an earlier run would look like a save made by this one and hide a failure of
    // savedFirst.
    std::remove(saved.c_str());
    WriteFile(sheet, kSheet);
    if (c.changed)
        f.Record({kCtrl, kF1});
    // The rest means nothing if the starting state is wrong, so this one ends the test instead of
    // just recording a failure.
    ASSERT_EQ(f.document.IsChanged(), c.changed);

    f.window.answers = c.answers;
    // The session has no current worksheet, so a Save answer brings up a file dialog, and its path
    // must be queued before the one for the Load. LoadSave ends up with the saved file first and
    // the sheet second. In LoadCancel the sheet's path stays unused, which is why the leftovers
    // checked further down are the answers and not the paths.
    for (bool given : c.savePathGiven)
        f.window.paths.push_back(given ? Native(saved) : NativePath());
    if (c.action == Action::Load)
        f.window.paths.push_back(Native(sheet));

    bool done = false;
    switch (c.action) {
    case Action::Load:
        done = f.document.Load();
        break;
    case Action::Clean:
        done = f.document.Clean();
        break;
    case Action::HandOver:
        done = f.document.LoadHandedOver(Native(sheet));
        break;
    case Action::End:
        done = f.document.MayEnd();
        break;
    }

    EXPECT_EQ(done, c.actionDone);
    // The question has to be the very first thing the user sees, before any file dialog. An
    // unchanged Clean logs nothing at all, hence the test for an empty log before front() is used.
    const bool asked = !f.window.log.empty() && f.window.log.front() == "ask save changes";
    EXPECT_EQ(asked, c.asked);
    // The four endings stand in the order of Action. The one for a hand-over names the file
    // without its folder.
    if (asked) {
        // The question names the action that asked.
        const std::string before[] = {"opening another worksheet", "Clean removes them",
                                      "opening loopdeck-document-" + std::string(c.name) + ".ws",
                                      "closing Loopdeck"};
        ASSERT_EQ(f.window.questions.size(), 1u);
        EXPECT_EQ(f.window.questions[0], std::string("Save changes to your macros before ") +
                                             before[static_cast<int>(c.action)] + "?");
    }
    EXPECT_EQ(ReadFile(saved).find("***17,112") != std::string::npos, c.savedFirst);
    EXPECT_TRUE(f.window.answers.empty()) << "questions left unasked";

    // What the engine holds afterwards.
    const auto& macros = Inside(f.document.Engine()).m_macros;
    // Both slots are compared because the sheet's macro shares the Ctrl key: the recorded trigger
    // is 17,112 and the one in the sheet 17,113. Slot 1 alone is enough to recognise the loaded
    // macro.
    const bool recordedKept =
        std::any_of(macros.begin(), macros.end(), [](const auto& m) { return m->m_keys[0] == kCtrl && m->m_keys[1] == kF1; });
    const bool loaded =
        std::any_of(macros.begin(), macros.end(), [](const auto& m) { return m->m_keys[1] == kF2; });
    const bool replaces = c.action == Action::Load || c.action == Action::HandOver;
    if (c.changed) {
        // The recorded macro goes when a Load, a hand-over or a Clean was carried out. MayEnd just
        // gives permission to close and empties nothing, so after EndDontSave the macro is still
        // in the engine although the action was done.
        EXPECT_EQ(recordedKept, !(done && c.action != Action::End)) << "the recorded macro";
    }
    EXPECT_EQ(loaded, done && replaces);
    if (done && c.action != Action::End) {
        EXPECT_FALSE(f.document.IsChanged()) << "a complete Load or a Clean leaves nothing unsaved";
    }
    // This covers the answer Cancel and also the answer Save followed by a cancelled file dialog:
    // neither may mark the macros as saved.
    if (!done && c.changed) {
        EXPECT_TRUE(f.document.IsChanged()) << "a cancelled action keeps the changes";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Document, Flow, ::testing::Values(
    FlowCase{"LoadUnchanged", Action::Load, false, {}, {}, false, false, true},
    FlowCase{"LoadSave", Action::Load, true, {SaveAnswer::Save}, {true}, true, true, true},
    FlowCase{"LoadSaveCancelled", Action::Load, true, {SaveAnswer::Save}, {false}, true, false, false},
    FlowCase{"LoadDontSave", Action::Load, true, {SaveAnswer::DontSave}, {}, true, false, true},
    FlowCase{"LoadCancel", Action::Load, true, {SaveAnswer::Cancel}, {}, true, false, false},
    FlowCase{"CleanUnchanged", Action::Clean, false, {}, {}, false, false, true},
    FlowCase{"CleanSave", Action::Clean, true, {SaveAnswer::Save}, {true}, true, true, true},
    FlowCase{"CleanDontSave", Action::Clean, true, {SaveAnswer::DontSave}, {}, true, false, true},
    FlowCase{"CleanCancel", Action::Clean, true, {SaveAnswer::Cancel}, {}, true, false, false},
    FlowCase{"HandOverUnchanged", Action::HandOver, false, {}, {}, false, false, true},
    FlowCase{"HandOverSave", Action::HandOver, true, {SaveAnswer::Save}, {true}, true, true, true},
    FlowCase{"HandOverDontSave", Action::HandOver, true, {SaveAnswer::DontSave}, {}, true, false, true},
    FlowCase{"HandOverCancel", Action::HandOver, true, {SaveAnswer::Cancel}, {}, true, false, false},
    FlowCase{"EndUnchanged", Action::End, false, {}, {}, false, false, true},
    FlowCase{"EndSave", Action::End, true, {SaveAnswer::Save}, {true}, true, true, true},
    FlowCase{"EndSaveCancelled", Action::End, true, {SaveAnswer::Save}, {false}, true, false, false},
    FlowCase{"EndDontSave", Action::End, true, {SaveAnswer::DontSave}, {}, true, false, true},
    FlowCase{"EndCancel", Action::End, true, {SaveAnswer::Cancel}, {}, true, false, false}),
    CaseName());
// clang-format on

TEST(Document, TheSaveQuestionNamesTheActionAndWhatIsUnsaved) {
    const std::string changed =
        "The macros or hotkeys changed since they were last saved or loaded.";
    const std::string recording = "The macro being recorded is not saved yet.";
    // The action decides the text and the recording flag decides the detail, independently of each
    // other. The path is passed in each case, yet only the hand-over shows it, shortened from
    // /home/a/b.ws to b.ws.
    struct Case {
        LosingAction action;
        bool recording;
        std::string text, detail;
    };
    const Case cases[] = {
        {LosingAction::Open, false, "Save changes to your macros before opening another worksheet?",
         changed},
        {LosingAction::OpenHandedOver, true, "Save changes to your macros before opening b.ws?",
         recording},
        {LosingAction::Clean, false, "Save changes to your macros before Clean removes them?",
         changed},
        {LosingAction::Close, true, "Save changes to your macros before closing Loopdeck?",
         recording},
        {LosingAction::EndOfSession, false,
         "Save changes to your macros before your desktop session ends?", changed},
    };
    for (const Case& c : cases) {
        const SaveQuestion q = SaveChangesQuestion(c.action, Native("/home/a/b.ws"), c.recording);
        EXPECT_EQ(q.text, c.text);
        EXPECT_EQ(q.detail, c.detail) << c.text;
    }
}

// One session runs through the kinds of change in turn. A Save between the steps brings the
// document back to unchanged, so that each IsChanged afterwards speaks for the step just made and
// not for an earlier one.
TEST(Document, EachChangeIsSeenAndASaveOrCompleteLoadClearsIt) {
    SessionFixture f;
    EXPECT_FALSE(f.document.IsChanged());
    f.Record({kCtrl, kF1});
    EXPECT_TRUE(f.document.IsChanged()) << "a new macro";

    // The first Save has no worksheet yet and takes this path from the dialog. From then on the
    // file is current, so the Save after the extension goes through with no path queued.
    const NativePath file = Native(TempPath("changes.ws"));
    f.window.paths = {file};
    ASSERT_TRUE(f.document.Save());
    EXPECT_FALSE(f.document.IsChanged());
    EXPECT_EQ(f.document.CurrentWorksheet(), file);

    // An extension stores the macro again.
    f.Record({kCtrl, kF1});
    EXPECT_TRUE(f.document.IsChanged()) << "an extended macro";
    ASSERT_TRUE(f.document.Save());
    EXPECT_FALSE(f.document.IsChanged());

    // The clean key during an extension throws a stored macro away.
    f.Combo({kNumLock}, TIMER_IDLE);
    // The trigger already has a macro, so this opens an extension of it. The clean key then
    // discards the stored macro along with the new events, which leaves the store empty and
    // differs from what was saved.
    f.Combo({kCtrl, kF1}, TIMER_RECORD);
    f.Combo({145}, TIMER_RECORD);
    EXPECT_EQ(f.Macros(), 0u);
    EXPECT_TRUE(f.document.IsChanged()) << "an extended macro thrown away";

    // A new recording thrown away changes nothing that was saved.
    f.window.paths = {file};
    ASSERT_TRUE(f.document.Save());
    f.Combo({kNumLock}, TIMER_IDLE);
    f.Combo({kCtrl, kF2}, TIMER_RECORD);
    f.Combo({145}, TIMER_RECORD);
    EXPECT_FALSE(f.document.IsChanged()) << "a new recording thrown away";

    // A macro's name, repeat count or speed set anew; the same value is no change.
    f.window.paths = {file};
    ASSERT_TRUE(f.document.Save());
    f.Record({kCtrl, kF2});
    f.window.paths = {file};
    ASSERT_TRUE(f.document.Save());
    // Index 0 is the Ctrl+F2 macro just recorded, the only one left in the store. A new macro
    // repeats 0, so setting 0 succeeds and returns true but must not count as a change.
    EXPECT_TRUE(f.document.Engine().SetMacroRepeat(0, 0));
    EXPECT_FALSE(f.document.IsChanged()) << "the repeat count it had";
    EXPECT_TRUE(f.document.Engine().SetMacroRepeat(0, 3));
    EXPECT_TRUE(f.document.IsChanged()) << "a repeat count";
    // The unary plus turns each lambda into a plain function pointer. Two lambdas have two
    // different types, and the braced list needs a single one to loop over. The Save inside the
    // loop clears the change left by the step before.
    for (auto set : {+[](CMacroEngine& e) { return e.SetMacroName(0, "Fill the form"); },
                     +[](CMacroEngine& e) { return e.SetMacroSpeed(0, 200); }}) {
        f.window.paths = {file};
        ASSERT_TRUE(f.document.Save());
        EXPECT_TRUE(set(f.document.Engine()));
        EXPECT_TRUE(f.document.IsChanged()) << "a name or a speed";
    }

    // A hotkey picked; the same key picked again is no change.
    f.window.paths = {file};
    ASSERT_TRUE(f.document.Save());
    // Num Lock is the setup key already. The pick is accepted as Taken all the same, so the
    // outcome alone does not tell whether anything changed; the next pick, 120, does make a
    // change.
    EXPECT_EQ(f.document.TakePickedKey(Hotkey::Setup, kNumLock), PickOutcome::Taken);
    EXPECT_FALSE(f.document.IsChanged());
    EXPECT_EQ(f.document.TakePickedKey(Hotkey::Setup, 120), PickOutcome::Taken);
    EXPECT_TRUE(f.document.IsChanged()) << "a hotkey picked";
}

// Save writes the current worksheet at once, the Save of the question before
// a Load included; Save As... always asks, and a new name becomes current.
// Without a current worksheet both ask.
struct SaveCase {
    const char* name;
    bool current;     // a worksheet was loaded first
    bool saveAs;      // Save As... rather than Save
    bool viaQuestion; // the Save answer to the question before a Load
    bool asked;       // a file dialog came up
};

class SaveFlow : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveFlow, AsksForAFileOnlyWithoutACurrentWorksheetOrForSaveAs) {
    const SaveCase& c = GetParam();
    SessionFixture f;
    const std::string sheet = TempPath(std::string("save-") + c.name + ".ws");
    const std::string other = TempPath(std::string("save-") + c.name + "-other.ws");
    WriteFile(sheet, kSheet);
    std::remove(other.c_str());
    if (c.current) {
        f.window.paths = {Native(sheet)};
        ASSERT_TRUE(f.document.Load());
    }
    f.Record({kCtrl, kF1});
    f.window.log.clear();
    // A dialog nobody expected fails the test, and so does a missing one.
    f.window.paths.clear();
    // This path goes in before the one the Load opens. QuestionNoCurrent therefore queues the
    // other file and then the sheet, while QuestionCurrent queues just the sheet, because its Save
    // must not ask.
    if (c.asked)
        f.window.paths.push_back(Native(other));
    bool done = false;
    if (c.viaQuestion) {
        f.window.answers = {SaveAnswer::Save};
        f.window.paths.push_back(Native(sheet)); // what the Load then opens
        done = f.document.Load();
    } else {
        done = c.saveAs ? f.document.SaveAs() : f.document.Save();
    }
    ASSERT_TRUE(done);
    EXPECT_TRUE(f.window.paths.empty()) << "a file dialog that did not come";
    const auto asks = std::count(f.window.log.begin(), f.window.log.end(), "ask save path");
    EXPECT_EQ(asks, c.asked ? 1 : 0);
    // Without a dialog the macro must have gone to the current worksheet. In QuestionCurrent that
    // is the same file the Load opens right afterwards, so the recorded macro is still found in
    // it.
    const std::string written = c.asked ? other : sheet;
    EXPECT_NE(ReadFile(written).find("***17,112"), std::string::npos) << "the recorded macro";
    // After the question the Load goes on and makes the file it opened the current one, which in
    // QuestionNoCurrent is not the file that was saved. The current worksheet is therefore
    // compared for a direct Save or Save As... alone.
    if (!c.viaQuestion) {
        EXPECT_EQ(f.document.CurrentWorksheet(), Native(written));
        EXPECT_FALSE(f.document.IsChanged());
    }
    // Of the cases, just SaveAsCurrent has both a dialog and a current worksheet. Its old file
    // must still hold the bytes it was loaded from, without the macro recorded since.
    if (c.asked && c.current) {
        EXPECT_EQ(f.window.askedName, FileNameOf(Native(sheet))) << "the current one proposed";
        EXPECT_EQ(ReadFile(sheet), kSheet) << "the current worksheet untouched";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Document, SaveFlow, ::testing::Values(
    SaveCase{"SaveCurrent", true, false, false, false},
    SaveCase{"SaveNoCurrent", false, false, false, true},
    SaveCase{"SaveAsCurrent", true, true, false, true},
    SaveCase{"SaveAsNoCurrent", false, true, false, true},
    SaveCase{"QuestionCurrent", true, false, true, false},
    SaveCase{"QuestionNoCurrent", false, false, true, true}),
    CaseName());
// clang-format on

TEST(Document, CleanLeavesNoWorksheetSoALaterSaveProposesNoOldFile) {
    SessionFixture f;
    const std::string file = TempPath("clean.ws");
    WriteFile(file, kSheet);
    f.window.paths = {Native(file)};
    ASSERT_TRUE(f.document.Load());
    EXPECT_EQ(f.document.CurrentWorksheet(), Native(file));
    // The Load left nothing unsaved, so Clean must not ask; no answer is queued, and a question
    // would fail the test.
    ASSERT_TRUE(f.document.Clean());
    EXPECT_TRUE(f.document.CurrentWorksheet().empty());
    // The empty path cancels the dialog, so Save returns false, but the window has noted by then
    // what it was offered. The folder outlives the Clean while the file name does not.
    f.window.paths = {NativePath()};
    EXPECT_FALSE(f.document.Save());
    EXPECT_TRUE(f.window.askedName.empty()) << "no name proposed";
    EXPECT_EQ(f.window.askedFolder, FolderOf(Native(file))) << "the last worksheet's folder";
    EXPECT_EQ(ReadFile(file), kSheet) << "the old file is untouched";
}

// The reading breaks after the first block: what was read is kept, but it
// is not what the file holds, so nothing may be saved over a file as if it
// were, neither over the file read nor over the worksheet before it.
TEST(Document, ALoadWhoseReadFailsHalfWayKeepsWhatWasReadAsAChangeOfNoWorksheet) {
    SessionFixture f;
    const std::string before = TempPath("read-before.ws");
    const std::string broken = TempPath("read-broken.ws");
    WriteFile(before, kSheet);
    WriteFile(broken, kSheet);
    f.window.paths = {Native(before)};
    ASSERT_TRUE(f.document.Load());
    ASSERT_EQ(f.document.CurrentWorksheet(), Native(before));

    // The first read looks for a byte order mark, the second takes the rest
    // of the file as the first block; the third, which would find the end,
    // fails.
    worksheet::FailInputReadsAt(3);
    f.window.paths = {Native(broken)};
    const bool loaded = f.document.Load();
    // The switch is a free function and does not belong to the fixture, so it is set back before
    // the results are checked. That is why the outcome of the Load is held in a variable first.
    worksheet::FailInputReadsAt(0);
    EXPECT_FALSE(loaded);
    EXPECT_THAT(f.window.log.back(), ::testing::StartsWith("load error: cannot read"));
    // Both files hold the same single macro. A count of one shows that what was read replaced the
    // macro of the earlier worksheet and was not added to it.
    EXPECT_EQ(f.Macros(), 1u) << "what was read is kept";
    EXPECT_TRUE(f.document.IsChanged());
    EXPECT_TRUE(f.document.CurrentWorksheet().empty());

    f.window.paths = {NativePath()};
    EXPECT_FALSE(f.document.Save());
    EXPECT_TRUE(f.window.askedName.empty()) << "no name proposed";
    EXPECT_EQ(ReadFile(before), kSheet);
    EXPECT_EQ(ReadFile(broken), kSheet);
}

// The recorded macro is unsaved, so MayEnd has to ask, and playing must have stopped by the time
// the answer is in. Cancel keeps the program open but does not start the macro again.
TEST(Document, AQuestionStopsThePlayingMacroFirst) {
    SessionFixture f;
    f.Record({kCtrl, kF1});
    f.Combo({kCtrl, kF1}, TIMER_IDLE);
    ASSERT_TRUE(f.document.Engine().IsPlaying());
    f.window.answers = {SaveAnswer::Cancel};
    EXPECT_FALSE(f.document.MayEnd());
    EXPECT_FALSE(f.document.Engine().IsPlaying());
    EXPECT_EQ(f.Macros(), 1u) << "the macro is back in the store";
}

// The refusal comes before anything else: the log has the error as its single entry, with no
// question about saving, and the recording goes on as if nothing had been handed over.
TEST(Document, AWorksheetHandedOverWhileRecordingIsRefused) {
    SessionFixture f;
    f.Combo({kNumLock}, TIMER_IDLE);
    f.Combo({kCtrl, kF1}, TIMER_RECORD);
    ASSERT_TRUE(f.document.Engine().IsRecording());
    const std::string file = TempPath("handed.ws");
    WriteFile(file, kSheet);
    EXPECT_FALSE(f.document.LoadHandedOver(Native(file)));
    ASSERT_EQ(f.window.log.size(), 1u);
    EXPECT_THAT(f.window.log[0], ::testing::StartsWith("load error: a macro is being defined"));
    EXPECT_TRUE(f.document.Engine().IsRecording());
}

// A row says what survives a Load. The hotkeys are judged apart from the macros: in
// SetupEqualsTheKeptCleanKey the file sets the setup key to 145, which the engine already has as
// its clean key, so 144 and 145 stay and a note says why, yet the file's macros are taken.
struct LoadCase {
    const char* name;
    std::string bytes;
    bool loaded;           // the file's macros replaced the current ones
    int setupKey, cleanKey; // afterwards
    bool changed;
    const char* errorStart; // the start of the error shown; empty: none
    const char* noteStart;  // the start of the note shown; empty: none
};

class LoadKeeps : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadKeeps, WhatTheFileCannotReplace) {
    const LoadCase& c = GetParam();
    SessionFixture f;
    // The recorded macro serves two ends: its change makes the Load ask, which DontSave answers,
    // and its presence afterwards shows whether the file was refused. DontSave alone must not drop
    // it, so after a refused file the macro is there and still counts as unsaved.
    f.Record({kCtrl, kF1});
    const std::string file = TempPath(std::string(c.name) + ".ws");
    WriteFile(file, c.bytes);
    f.window.answers = {SaveAnswer::DontSave};
    f.window.paths = {Native(file)};
    f.document.Load();

    const auto& macros = Inside(f.document.Engine()).m_macros;
    // The size is checked first, because OnlyAKeyLine loads a sheet without macros and leaves no
    // element 0 to look at.
    const bool recordedKept = macros.size() == 1 && macros[0]->m_keys[1] == kF1;
    EXPECT_EQ(recordedKept, !c.loaded);
    EXPECT_EQ(f.document.Engine().SetupKey(), c.setupKey);
    EXPECT_EQ(f.document.Engine().CleanKey(), c.cleanKey);
    EXPECT_EQ(f.document.IsChanged(), c.changed);
    std::string error;
    // Keeps the last load error with its prefix cut off, and stays empty when none was shown.
    for (const std::string& entry : f.window.log)
        if (entry.rfind("load error: ", 0) == 0)
            error = entry.substr(12);
    EXPECT_THAT(error, ::testing::StartsWith(c.errorStart));
    EXPECT_THAT(f.window.note, ::testing::StartsWith(c.noteStart));
    EXPECT_TRUE(f.window.settingsEnabled);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Document, LoadKeeps, ::testing::Values(
    LoadCase{"APicture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false, 144, 145, true,
             "The file is not a Loopdeck worksheet (line 1: event line before any macro). Your "
             "macros have not changed.", ""},
    LoadCase{"AnEmptyFile", "", false, 144, 145, true,
             "The file is empty, so it is not a Loopdeck worksheet. Your macros have not changed.",
             ""},
    LoadCase{"OnlyAKeyLine", "*120\r\n", true, 120, 145, false, "", ""},
    LoadCase{"OnlyAnEmptyMacro", "***17,113\r\n", true, 144, 145, false, "", ""},
    LoadCase{"SetupEqualsClean", "*100\r\n**100\r\n***17,113\r\n", true, 144, 145, false, "",
             "The worksheet's hotkeys were not taken: the setup key and the clean key are the same key, 100"},
    LoadCase{"SetupEqualsTheKeptCleanKey", "*145\r\n***17,113\r\n", true, 144, 145, false, "",
             "The worksheet's hotkeys were not taken"},
    LoadCase{"LeftButtonAsCleanKey", "**1\r\n***17,113\r\n", true, 144, 145, false, "",
             "The worksheet's hotkeys were not taken: the left mouse button"}),
    CaseName());
// clang-format on

struct PickCase {
    const char* name;
    Hotkey which;
    KeyCode code;
    PickOutcome outcome;
    int setupKey, cleanKey;
};

class Pick : public ::testing::TestWithParam<PickCase> {};

// A key is turned down when it is the other hotkey already, or when it is the left mouse button,
// code 1. The right button, code 2, is allowed. A refused pick leaves both hotkeys as they were.
TEST_P(Pick, RefusesKeysThatWouldMakeTheProgramUnusable) {
    const PickCase& c = GetParam();
    SessionFixture f;
    EXPECT_EQ(f.document.TakePickedKey(c.which, c.code), c.outcome);
    EXPECT_EQ(f.document.Engine().SetupKey(), c.setupKey);
    EXPECT_EQ(f.document.Engine().CleanKey(), c.cleanKey);
    // Esc, code 27, ends the pick without choosing a key. That is the user's own decision, so no
    // refusal is shown for it.
    const bool refused = c.outcome == PickOutcome::SameAsOther || c.outcome == PickOutcome::LeftButton;
    EXPECT_EQ(f.window.log.size(), refused ? 1u : 0u) << "a refusal says why";
    // No row picks the key that the hotkey already has, so Taken means a real change in all of
    // them.
    EXPECT_EQ(f.document.IsChanged(), c.outcome == PickOutcome::Taken);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Document, Pick, ::testing::Values(
    PickCase{"SetupF2", Hotkey::Setup, kF2, PickOutcome::Taken, kF2, 145},
    PickCase{"CleanF2", Hotkey::Clean, kF2, PickOutcome::Taken, 144, kF2},
    PickCase{"RightButton", Hotkey::Setup, 2, PickOutcome::Taken, 2, 145},
    PickCase{"SetupAsClean", Hotkey::Setup, 145, PickOutcome::SameAsOther, 144, 145},
    PickCase{"CleanAsSetup", Hotkey::Clean, 144, PickOutcome::SameAsOther, 144, 145},
    PickCase{"LeftButtonSetup", Hotkey::Setup, 1, PickOutcome::LeftButton, 144, 145},
    PickCase{"LeftButtonClean", Hotkey::Clean, 1, PickOutcome::LeftButton, 144, 145},
    PickCase{"EscCancels", Hotkey::Setup, 27, PickOutcome::Cancelled, 144, 145}),
    CaseName());
// clang-format on

TEST(Document, AFailedSaveKeepsTheChangesAndSaysWhy) {
    // The folder in the path does not exist, so the file cannot be created. The log then has two
    // entries, the dialog and the error, and the chosen path must not become the current
    // worksheet.
    SessionFixture f;
    f.Record({kCtrl, kF1});
    f.window.paths = {Native(TempPath("no-such-folder/x.ws"))};
    EXPECT_FALSE(f.document.Save());
    EXPECT_TRUE(f.document.IsChanged());
    ASSERT_EQ(f.window.log.size(), 2u);
    EXPECT_THAT(f.window.log[1], ::testing::StartsWith("save error: "));
    EXPECT_TRUE(f.document.CurrentWorksheet().empty());
}

// The worksheet last used comes back at start; the command line wins.
enum class Remembered { Nothing, ASheet, AGoneFile, APicture };

// The expectations are texts: loads names the trigger key found in the engine, and rememberedAfter
// says which file the settings point to when the start is over. A file that is missing stays
// remembered, while one that is no worksheet is forgotten.
struct StartCase {
    const char* name;
    Remembered remembered;
    bool commandLine;
    const char* loads;       // the trigger key of the macro loaded: "F2", "F3" or ""
    const char* noteSays;
    const char* rememberedAfter; // "sheet", "command line" or "" (forgotten)
};

class Start : public ::testing::TestWithParam<StartCase> {};

TEST_P(Start, LoadsTheCommandLineElseTheRememberedWorksheet) {
    const StartCase& c = GetParam();
    const std::string base = TempPath(std::string("start-") + c.name);
    // Folders that do not exist yet, as on a first start.
    const std::string settings = base + "-config/loopdeck/last-worksheet";
    const std::string sheet = base + ".ws";
    const std::string argument = base + "-argument.ws";
    WriteFile(sheet, kSheet);
    // Its trigger is 17,114, so F3 in the engine means the command line's file was loaded and F2
    // the remembered one.
    WriteFile(argument, "*144\r\n**145\r\n***17,114\r\n66,1,0,0,10\r\n66,0,0,0,10\r\n");
    const std::string picture = base + ".png";
    WriteFile(picture, std::string("\x89PNG\r\n\x1a\n", 8));
    {
        // An earlier run remembered a file by saving it.
        SessionFixture before;
        // This session ends with its block, so the second one below learns about the worksheet
        // from the settings file alone.
        before.document.RememberIn(Native(settings));
        if (c.remembered != Remembered::Nothing) {
            before.window.paths = {Native(sheet)};
            ASSERT_TRUE(before.document.Save());
        }
    }
    WriteFile(sheet, kSheet); // the Save wrote no macro
    if (c.remembered == Remembered::AGoneFile)
        std::remove(sheet.c_str());
    if (c.remembered == Remembered::APicture)
        WriteFile(sheet, std::string("\x89PNG\r\n\x1a\n", 8));

    SessionFixture f;
    f.document.RememberIn(Native(settings));
    // An empty path stands for a start without a file on the command line.
    f.document.LoadAtStart(c.commandLine ? Native(argument) : NativePath());

    std::string loads;
    // The names are strung together, so a second macro shows as well: had both files been loaded,
    // the text would hold two names and match no row.
    for (const auto& m : Inside(f.document.Engine()).m_macros)
        loads += m->m_keys[1] == kF2 ? "F2" : m->m_keys[1] == 114 ? "F3" : "?";
    EXPECT_EQ(loads, c.loads);
    EXPECT_THAT(f.window.note, ::testing::HasSubstr(c.noteSays));
    // An empty text is part of any note, so the check above cannot show that there was none; this
    // one does.
    if (*c.noteSays == '\0') {
        EXPECT_THAT(f.window.note, IsEmpty());
    }
    EXPECT_THAT(f.window.log, IsEmpty()) << "no box at start";
    EXPECT_FALSE(f.document.IsChanged());
    const std::string after = std::string(c.rememberedAfter) == "sheet"          ? sheet
                              : std::string(c.rememberedAfter) == "command line" ? argument
                                                                                  : "";
    EXPECT_EQ(f.document.RememberedWorksheet(), Native(after));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Document, Start, ::testing::Values(
    StartCase{"NothingRemembered", Remembered::Nothing, false, "", "", ""},
    StartCase{"TheRememberedSheet", Remembered::ASheet, false, "F2", "", "sheet"},
    StartCase{"TheCommandLineWins", Remembered::ASheet, true, "F3", "", "command line"},
    StartCase{"AMissingFileStaysRemembered", Remembered::AGoneFile, false, "",
              "was not found. Loopdeck looks for it again at the next start.", "sheet"},
    StartCase{"APictureIsForgotten", Remembered::APicture, false, "",
              "was not loaded and is forgotten", ""}),
    CaseName());
// clang-format on

TEST(Document, LoadAndSaveRememberTheWorksheetButCleanDoesNot) {
    // Clean drops the current worksheet, as another test shows, but not the remembered one: the
    // next start would bring the second file back. The SaveAs just before left nothing unsaved, so
    // Clean asks no question here.
    const std::string settings = TempPath("remember-config/last-worksheet");
    const std::string first = TempPath("remember-first.ws");
    const std::string second = TempPath("remember-second.ws");
    WriteFile(first, kSheet);
    SessionFixture f;
    f.document.RememberIn(Native(settings));
    f.window.paths = {Native(first)};
    ASSERT_TRUE(f.document.Load());
    EXPECT_EQ(f.document.RememberedWorksheet(), Native(first));
    f.window.paths = {Native(second)};
    ASSERT_TRUE(f.document.SaveAs());
    EXPECT_EQ(f.document.RememberedWorksheet(), Native(second));
    ASSERT_TRUE(f.document.Clean());
    EXPECT_EQ(f.document.RememberedWorksheet(), Native(second));
}

// The settings file: the worksheet on the first line, as older versions read
// it, and a line for each setting that is not its default.
TEST(Document, SettingsTextKeepsThePathFirstAndOnlyWhatDiffers) {
    // Each text is read and written back, and the result is the tidy form: plain newlines, unknown
    // lines dropped, and settings at their default left out. By default moves are recorded and the
    // program does not minimize to the tray. Without a worksheet the first line stays as an empty
    // one, because otherwise "record-moves=0" would move up and be read as the path.
    struct Case {
        const char* name;
        const char* text;
        bool recordMoves;
        bool minimizeToTray;
        const char* written; // SettingsText of what was read
    };
    const Case cases[] = {
        {"an older version's file", "/a/b.ws\n", true, false, "/a/b.ws\n"},
        {"no newline at the end", "/a/b.ws", true, false, "/a/b.ws\n"},
        {"empty", "", true, false, "\n"},
        {"both switched", "/a/b.ws\r\nrecord-moves=0\r\nminimize-to-tray=1\r\n", false, true,
         "/a/b.ws\nrecord-moves=0\nminimize-to-tray=1\n"},
        {"no worksheet, one setting", "\nrecord-moves=0\n", false, false, "\nrecord-moves=0\n"},
        {"unknown lines and values are skipped", "/a\ncolour=red\nrecord-moves=2\nrecord-moves\n",
         true, false, "/a\n"},
        {"a path is never a setting", "record-moves=0\n", true, false, "record-moves=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Settings read = ReadSettingsText(c.text);
        EXPECT_EQ(read.recordMoves, c.recordMoves);
        EXPECT_EQ(read.minimizeToTray, c.minimizeToTray);
        EXPECT_EQ(SettingsText(read), c.written);
    }
}

// A setting survives the next start, the remembered worksheet survives a
// change of setting, and a Save keeps the settings.
TEST(Document, SettingsComeBackAtTheNextStartBesideTheWorksheet) {
    const std::string settings = TempPath("settings-config/loopdeck/last-worksheet");
    const std::string sheet = TempPath("settings-sheet.ws");
    {
        // The first session saves a worksheet and then switches both settings, so the settings
        // file is written again after the path went in and must keep it.
        SessionFixture f;
        f.document.RememberIn(Native(settings));
        f.window.paths = {Native(sheet)};
        f.Record({kCtrl, kF1});
        ASSERT_TRUE(f.document.Save());
        f.document.SetRecordMoves(false);
        f.document.SetMinimizeToTray(true);
        EXPECT_FALSE(f.document.Engine().RecordsMoves());
    }
    SessionFixture f;
    // A new session starts with the default; the stored setting reaches the engine when RememberIn
    // reads the file.
    EXPECT_TRUE(f.document.Engine().RecordsMoves()) << "on unless the settings say otherwise";
    f.document.RememberIn(Native(settings));
    EXPECT_FALSE(f.document.Engine().RecordsMoves());
    EXPECT_FALSE(f.document.CurrentSettings().recordMoves);
    EXPECT_TRUE(f.document.CurrentSettings().minimizeToTray);
    EXPECT_EQ(f.document.RememberedWorksheet(), Native(sheet));
    // Switching a setting back does not count as unsaved work: no answer is queued, so a question
    // before the Load would fail the test. The Load writes the path again, and the file is then
    // read directly to see that both settings are still in it.
    f.document.SetRecordMoves(true);
    f.window.paths = {Native(sheet)};
    ASSERT_TRUE(f.document.Load());
    const Settings after = ReadSettingsFile(Native(settings));
    EXPECT_TRUE(after.recordMoves);
    EXPECT_TRUE(after.minimizeToTray);
    EXPECT_EQ(after.lastWorksheet, Native(sheet));
}

// The folder comes without its closing slash, except for the root, where the slash is all there
// is. A bare name has an empty folder.
TEST(Document, PathsSplitIntoFolderAndName) {
    EXPECT_EQ(FolderOf(Native("/home/a/b.ws")), Native("/home/a"));
    EXPECT_EQ(FileNameOf(Native("/home/a/b.ws")), Native("b.ws"));
    EXPECT_EQ(FolderOf(Native("/b.ws")), Native("/"));
    EXPECT_EQ(FolderOf(Native("b.ws")), NativePath());
    EXPECT_EQ(FileNameOf(Native("b.ws")), Native("b.ws"));
}

// --- the recovery worksheet ---------------------------------------------------------

// A settings folder of the test's own, with no recovery worksheet left in it
// by an earlier run of the tests.
struct RecoveryFolder {
    std::string settings, recovery, kept, kept2;
    // Removes the files but does not create the folder. On a first run it is missing until a
    // document writes into it, and WriteFile cannot make it.
    explicit RecoveryFolder(const std::string& name) {
        const std::string folder = TempPath("recovery-" + name);
        settings = folder + "/last-worksheet";
        recovery = folder + "/recovery.ws";
        kept = folder + "/recovery-unreadable.ws";
        kept2 = folder + "/recovery-unreadable-2.ws";
        for (const std::string* file : {&settings, &recovery, &kept, &kept2})
            std::remove(file->c_str());
    }
};

// Tells whether the file can be opened for reading; its content does not matter, so an empty file
// counts as present.
bool Exists(const std::string& path) {
    return std::ifstream(path, std::ios::binary).good();
}

// A document whose window ticks the recovery after each engine tick.
struct RecoveryFixture : SessionFixture {
    // The base class has already started the engine by now. The recovery worksheet is expected in
    // the folder of this settings file, so each test that uses its own folder name keeps clear of
    // the others.
    explicit RecoveryFixture(const RecoveryFolder& folder) {
        document.RememberIn(Native(folder.settings));
        fake.SetAfterTick([this] { document.AfterEngineTick(); });
    }
};

constexpr KeyCode kA = 65;

// DefiningOnly presses the setup key and no trigger, so there is no macro to keep yet.
// RecordThenCleanKey starts like RecordingUnderWay and presses the clean key later, once the file
// is there.
enum class Change { Nothing, Record, PickHotkey, RecordingUnderWay, DefiningOnly, RecordThenCleanKey };

struct KeepCase {
    const char* name;
    Change change;
    const char* holds; // a line the file holds once written; "" when none is written
};

class RecoveryKeeps : public ::testing::TestWithParam<KeepCase> {};

// The file comes kRecoveryDelayMs after the change and not a tick before;
// nothing that leaves nothing unsaved writes one.
TEST_P(RecoveryKeeps, TheUnsavedWorkTenSecondsAfterItsChange) {
    const KeepCase& c = GetParam();
    const RecoveryFolder folder(c.name);
    RecoveryFixture f(folder);
    // Longer than the delay, so a document that wrote on a fixed beat and not after a change would
    // be caught here.
    f.fake.Advance(30'000); // time without changes writes nothing
    ASSERT_FALSE(Exists(folder.recovery));
    switch (c.change) {
    case Change::Nothing:
        break;
    case Change::Record:
        f.Record({kCtrl, kF1});
        break;
    case Change::PickHotkey:
        f.document.TakePickedKey(Hotkey::Setup, kF2);
        break;
    case Change::RecordingUnderWay:
    case Change::RecordThenCleanKey:
        f.Combo({kNumLock}, TIMER_IDLE);
        f.Combo({kCtrl, kF1}, TIMER_RECORD);
        f.Combo({kA}, TIMER_RECORD);
        break;
    case Change::DefiningOnly:
        f.Combo({kNumLock}, TIMER_IDLE);
        break;
    }
    // The file is looked for 600 ms before the delay is over and again 600 ms after it: the delay
    // less 600, then 1'200 more. The margin leaves room for the time between the change itself and
    // the end of the key presses above.
    f.fake.Advance(kRecoveryDelayMs - 600);
    EXPECT_FALSE(Exists(folder.recovery)) << "written before its time";
    f.fake.Advance(1'200);
    if (c.change == Change::RecordThenCleanKey) {
        ASSERT_TRUE(Exists(folder.recovery));
        f.Combo({145}, TIMER_RECORD); // the recording thrown away: nothing is unsaved
        // Far shorter than the delay: taking the file away does not wait as writing it does, but
        // happens within the next ticks.
        f.fake.Advance(1'000);
        EXPECT_FALSE(Exists(folder.recovery)) << "removed once nothing is unsaved";
        return;
    }
    EXPECT_EQ(Exists(folder.recovery), *c.holds != '\0');
    if (*c.holds == '\0')
        return;
    const std::string text = ReadFile(folder.recovery);
    EXPECT_THAT(text, ::testing::StartsWith("// Loopdeck's unsaved macros, of no worksheet yet\r\n"));
    EXPECT_THAT(text, ::testing::HasSubstr(c.holds));
    if (c.change == Change::RecordingUnderWay) {
        // A copy went to the file: the recording goes on with what it had.
        EXPECT_TRUE(f.document.Engine().IsRecording());
        // The two events are A going down and A coming up. The delay's worth of ticks and the
        // writing must neither add to them nor take them out of the recording.
        EXPECT_EQ(f.document.Engine().CurrentMacro()->m_events.size(), 2u);
        EXPECT_THAT(text, ::testing::HasSubstr("***17,112\r\n65,1,"));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Document, RecoveryKeeps, ::testing::Values(
    KeepCase{"NothingChanged", Change::Nothing, ""},
    KeepCase{"AMacroRecorded", Change::Record, "***17,112\r\n"},
    KeepCase{"AHotkeyPicked", Change::PickHotkey, "*113\r\n"},
    KeepCase{"ARecordingUnderWay", Change::RecordingUnderWay, "***17,112\r\n"},
    KeepCase{"ADefinitionAlone", Change::DefiningOnly, ""},
    KeepCase{"ARecordingThrownAway", Change::RecordThenCleanKey, ""}),
    CaseName());
// clang-format on

struct RemoveCase {
    const char* name;
    Action action;
    SaveAnswer answer;
    bool removed;
};

class RecoveryRemoved : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RecoveryRemoved, BySaveAndDontSaveButNotByCancel) {
    // Save and Don't Save both settle what happens to the work, so the copy has served its
    // purpose. Cancel settles nothing and the file must stay.
    const RemoveCase& c = GetParam();
    const RecoveryFolder folder(c.name);
    const std::string sheet = TempPath(std::string("recovery-") + c.name + ".ws");
    RecoveryFixture f(folder);
    f.Record({kCtrl, kF1});
    f.fake.Advance(kRecoveryDelayMs + 600);
    ASSERT_TRUE(Exists(folder.recovery));
    f.window.answers = {c.answer};
    // Only the row that answers Save uses this path; in the others no file dialog comes up and it
    // stays in the queue.
    f.window.paths = {Native(sheet)};
    switch (c.action) {
    case Action::Clean:
        f.document.Clean();
        break;
    case Action::End:
        f.document.MayEnd();
        break;
    // An action the switch does not handle would leave the file alone and look like a Cancel, so
    // such a row fails the test at once.
    default:
        FAIL();
    }
    EXPECT_EQ(!Exists(folder.recovery), c.removed);
    // Nothing changed since: no file comes back, and none is left at the end.
    f.fake.Advance(2 * kRecoveryDelayMs);
    // After Don't Save at the end the macro is still in the engine, and a document that went by
    // the macros alone would write it again here. After Cancel the work is still unsaved and its
    // file stays.
    f.document.KeepForRecovery();
    EXPECT_EQ(!Exists(folder.recovery), c.removed);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Document, RecoveryRemoved, ::testing::Values(
    RemoveCase{"Save", Action::End, SaveAnswer::Save, true},
    RemoveCase{"DontSaveAtTheEnd", Action::End, SaveAnswer::DontSave, true},
    RemoveCase{"DontSaveBeforeClean", Action::Clean, SaveAnswer::DontSave, true},
    RemoveCase{"Cancel", Action::End, SaveAnswer::Cancel, false}),
    CaseName());
// clang-format on

TEST(Document, AnEndThatCannotAskKeepsTheWorkAtOnceARecordingIncluded) {
    // Covers an end with no time for a question. A stored macro and a second one still being
    // recorded both have to be in the file at once, without waiting for the delay.
    const RecoveryFolder folder("end");
    RecoveryFixture f(folder);
    f.document.KeepForRecovery();
    EXPECT_FALSE(Exists(folder.recovery)) << "nothing changed";
    f.Record({kCtrl, kF1});
    f.Combo({kNumLock}, TIMER_IDLE);
    f.Combo({kCtrl, kF2}, TIMER_RECORD);
    f.Combo({kA}, TIMER_RECORD);
    // These 300 ms come after A was released and become the delay of that last event, which is why
    // the text is expected to end in "65,0,0,0,300".
    f.fake.Advance(300);
    f.document.KeepForRecovery(); // long before the delay
    const std::string text = ReadFile(folder.recovery);
    EXPECT_THAT(text, ::testing::HasSubstr("***17,112\r\n"));
    // As the setup key would store it: at the tail, its last delay running to now.
    EXPECT_THAT(text, ::testing::HasSubstr("***17,113\r\n65,1,"));
    EXPECT_THAT(text, ::testing::EndsWith("\r\n65,0,0,0,300\r\n"));
    // Writing used a copy, so the user can go on recording if the program does not end after all.
    EXPECT_TRUE(f.document.Engine().IsRecording());
}

struct RestoreCase {
    const char* name;
    bool savedFirst; // the work belonged to a saved worksheet
    bool restore;
};

class RecoveryAtStart : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RecoveryAtStart, AsksFirstThenRestoresAsUnsavedWorkOrDiscards) {
    const RestoreCase& c = GetParam();
    const RecoveryFolder folder(c.name);
    const std::string sheet = TempPath(std::string("recovery-start-") + c.name + ".ws");
    {
        // An earlier run that ended without a word, 10 s after its last change.
        RecoveryFixture before(folder);
        // With savedFirst the F1 macro is in a worksheet and the F2 macro is newer than it. The
        // recovery file must then hold both macros and know which worksheet they belong to.
        // Otherwise F2 is the only macro and belongs to no file.
        if (c.savedFirst) {
            before.Record({kCtrl, kF1});
            before.window.paths = {Native(sheet)};
            ASSERT_TRUE(before.document.Save());
        }
        before.Record({kCtrl, kF2});
        before.fake.Advance(kRecoveryDelayMs + 600);
        // The session is dropped at the end of this block without MayEnd being called, so the file
        // stays behind as after a crash.
        ASSERT_TRUE(Exists(folder.recovery));
    }

    RecoveryFixture f(folder);
    f.window.yesNo = {c.restore};
    f.document.LoadAtStart({});
    ASSERT_FALSE(f.window.log.empty());
    EXPECT_EQ(f.window.log.front(),
              "ask: Loopdeck ended with unsaved macros. Restore them? Restore/Discard");
    std::string triggers;
    // Lists the triggers in the order of the store, so this also checks that the restored macros
    // keep their places.
    for (const auto& m : Inside(f.document.Engine()).m_macros)
        triggers += m->m_keys[1] == kF1 ? "F1 " : m->m_keys[1] == kF2 ? "F2 " : "? ";
    if (!c.restore) {
        // The remembered worksheet comes instead, as at any start.
        EXPECT_FALSE(Exists(folder.recovery));
        // Discard gives up what was recorded after the Save: the worksheet brings back F1, and F2
        // is gone. Without a saved worksheet nothing is loaded.
        EXPECT_EQ(triggers, c.savedFirst ? "F1 " : "");
        EXPECT_FALSE(f.document.IsChanged());
        return;
    }
    EXPECT_EQ(triggers, c.savedFirst ? "F1 F2 " : "F2 ");
    EXPECT_TRUE(f.document.IsChanged()) << "restored as unsaved work";
    EXPECT_EQ(f.document.CurrentWorksheet(), c.savedFirst ? Native(sheet) : NativePath());
    EXPECT_TRUE(Exists(folder.recovery)) << "kept until the work is saved";
    // A Save goes to the worksheet the work belonged to without asking
    // (without one, it asks for a file), and ends the file.
    if (!c.savedFirst)
        f.window.paths = {Native(sheet)};
    // The log already holds the entries of the start, so the Save is judged by what it adds:
    // nothing when the worksheet is known, and one file dialog when it is not.
    const std::size_t logged = f.window.log.size();
    ASSERT_TRUE(f.document.Save());
    EXPECT_EQ(f.window.log.size(), logged + (c.savedFirst ? 0 : 1));
    // Holds for both rows: with a known worksheet no dialog came, and without one the dialog had
    // no name to propose.
    EXPECT_TRUE(f.window.askedName.empty());
    EXPECT_NE(ReadFile(sheet).find("***17,113"), std::string::npos) << "the restored macro saved";
    EXPECT_FALSE(Exists(folder.recovery));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Document, RecoveryAtStart, ::testing::Values(
    RestoreCase{"RestoredWithItsWorksheet", true, true},
    RestoreCase{"RestoredWithoutWorksheet", false, true},
    RestoreCase{"Discarded", true, false}),
    CaseName());
// clang-format on

TEST(Document, AnUnreadableRecoveryWorksheetIsKeptUnderAnotherNameAndReported) {
    const RecoveryFolder folder("unreadable");
    const std::string picture("\x89PNG\r\n\x1a\n", 8);
    {
        RecoveryFixture makeFolder(folder); // the settings folder, as an earlier run made it
        // The picked hotkey is an unsaved change, without which KeepForRecovery would write
        // nothing and the folder would not be made.
        makeFolder.document.TakePickedKey(Hotkey::Setup, kF2);
        makeFolder.document.KeepForRecovery();
    }
    // The first name for an unreadable file is taken on purpose, so the document has to move on to
    // the one ending in "-2". The line after it replaces the recovery worksheet just written with
    // bytes that are not one.
    WriteFile(folder.kept, "an earlier one");
    WriteFile(folder.recovery, picture);

    RecoveryFixture f(folder);
    f.document.LoadAtStart({});
    // The error is the single entry: offering to restore would promise something that cannot be
    // done.
    ASSERT_EQ(f.window.log.size(), 1u) << "no question about what cannot be restored";
    EXPECT_THAT(f.window.log.front(), ::testing::StartsWith("load error: Loopdeck ended with unsaved macros, but"));
    EXPECT_FALSE(Exists(folder.recovery));
    EXPECT_EQ(ReadFile(folder.kept), "an earlier one") << "never over another file";
    EXPECT_EQ(ReadFile(folder.kept2), picture);
    // This run keeps its own work from here on.
    f.document.TakePickedKey(Hotkey::Clean, kF1);
    f.fake.Advance(kRecoveryDelayMs + 600);
    EXPECT_THAT(ReadFile(folder.recovery), ::testing::HasSubstr("**112\r\n"));
}

} // namespace
} // namespace loopdeck::testing
