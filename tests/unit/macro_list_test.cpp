// The list of macros both windows show, its actions on the document and the
// status line: the row texts, the order and the selection as macros play,
// what each mode allows, the names a macro may take, and the line's words.
// The same expectations hold for the Windows build, where these tests run
// under Wine: both editions show the same key names.
#include "document/macro_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "document/macro_actions.h"
#include "document/status_line.h"
#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/fake_platform.h"
#include "tests/support/pointer_events.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Key codes follow the Windows virtual-key numbering: 17 is Ctrl without a side, while 162 and 163
// in the cases below are the left and the right Ctrl key. Which code a trigger holds decides
// whether its text names a side.
constexpr KeyCode kCtrl = 17;
constexpr KeyCode kF1 = 112;
constexpr KeyCode kF2 = 113;
constexpr KeyCode kF3 = 114;

// Writes the calls that matter here into one log as plain text, in the order they come. Tests
// compare the whole log, so an extra or misplaced call fails them just as an absent one does. The
// file, save and settings overrides log nothing, so a call to one of them would go unnoticed.
class StandInListWindow final : public IMacroListWindow {
public:
    std::vector<std::string> log;
    bool confirm = true;
    std::function<void()> duringQuestion; // what happens while the question is open

    bool ConfirmDelete(const std::string& question) override {
        // The question is logged before the hook runs, so whatever the hook sets off appears after
        // it in the log.
        log.push_back("ask: " + question);
        // The hook is empty unless a test sets it, and calling an empty std::function throws.
        if (duringQuestion)
            duringQuestion();
        return confirm;
    }
    void MinimizeForPlayOnce(std::uint32_t pauseMs) override {
        log.push_back("minimize, pause " + std::to_string(pauseMs));
    }
    void RestoreAfterPlayOnce() override { log.push_back("restore"); }
    void ShowRefusal(const std::string& text) override { log.push_back("refused: " + text); }
    void ShowState() override { log.push_back("state"); }
    // Answers Cancel without logging, unlike AskYesNo, which logs its question and agrees.
    SaveAnswer AskSaveChanges(const SaveQuestion&) override { return SaveAnswer::Cancel; }
    bool AskYesNo(const std::string& question, const std::string&, const std::string&) override {
        log.push_back("ask: " + question);
        return true;
    }
    NativePath AskWorksheetPath(bool, const NativePath&, const NativePath&) override { return {}; }
    void ShowFileError(bool, const NativePath&, const std::string&) override {}
    void ShowNote(const std::string&) override {}
    void EnableSettings(bool) override {}
};

// The order of the members matters: document is built from fake and window, and actions from
// document and window, so each must be declared after what it takes. Destruction runs the other
// way round, which keeps the platform and the window alive until the document is gone.
struct ListFixture {
    FakePlatform fake;
    StandInListWindow window;
    CDocument document{fake, window};
    CMacroActions actions{document, window};
    CMacroList list;

    ListFixture() {
        // The engine exists only once document has been built, so the fake gets its pointer here
        // rather than in an initializer, and before Start runs.
        fake.Attach(&document.Engine());
        document.Engine().Start();
    }
    CMacroEngine& Engine() { return document.Engine(); }

    // Appends a macro at the store's tail, as a Load would.
    CMacro& Add(const KeySlots& trigger,
                std::vector<MACROEVENT> events = {Event(65, true, 0, 0, 100),
                                                  Event(65, false, 0, 0, 900)},
                std::string name = {}) {
        // Built and filled before it enters the store, so the store does not hold a half-made
        // macro.
        auto macro = std::make_unique<CMacro>(trigger);
        macro->m_events = std::move(events);
        macro->m_name = std::move(name);
        // Goes straight into the engine's container through the test access, past the engine's own
        // methods, so adding a macro does not count as a change made by the user. The store holds
        // pointers: the returned reference stays good when the container grows or reorders, until
        // the macro is deleted.
        Inside(Engine()).m_macros.push_back(std::move(macro));
        return *Inside(Engine()).m_macros.back();
    }
    // The timer has to suit the engine's mode: the tests pass TIMER_IDLE while the engine is idle
    // and TIMER_RECORD once it is defining or recording.
    void Combo(std::initializer_list<KeyCode> keys, unsigned timer) {
        PressAndRelease(fake, keys, timer);
    }
    // The triggers of the rows, in their order.
    std::vector<std::string> Triggers() {
        // Updates the list as a side effect, so Rows() is current after a call to Triggers(). A
        // test that checks what Update returns has to call Update itself first, because a second
        // one on an unchanged store returns false.
        list.Update(Engine());
        std::vector<std::string> triggers;
        for (const MacroRow& row : list.Rows())
            triggers.push_back(row.trigger + (row.mark.empty() ? "" : " " + row.mark));
        // A marked row reads as trigger, blank, mark, such as "F1 playing"; a row without a mark
        // is the trigger alone.
        return triggers;
    }
};

// --- the rows' texts --------------------------------------------------------------

struct RowCase {
    const char* name;
    KeySlots trigger;
    // One event is made for each delay, in milliseconds; an empty list gives a macro without
    // events.
    std::vector<std::uint32_t> delays;
    std::string macroName;
    std::uint32_t repeat;
    std::uint32_t speed;
    std::vector<std::string> texts; // trigger, name, events, length, plays, speed, state
};

class RowTexts : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowTexts, ShowTheMacroAsTheUserKnowsIt) {
    const RowCase& c = GetParam();
    ListFixture f;
    std::vector<MACROEVENT> events;
    // The number of events so far decides the kind: the first, third and so on are presses, the
    // others releases. A single delay therefore gives one press that is not released, which is
    // enough for the count and the length.
    for (std::uint32_t delay : c.delays)
        events.push_back(Event(65, events.size() % 2 == 0, 0, 0, delay));
    CMacro& macro = f.Add(c.trigger, events, c.macroName);
    // Set directly on the macro, so the range checks of the actions play no part in these cases.
    macro.m_repeat = c.repeat;
    macro.m_speed = c.speed;
    f.list.Update(f.Engine());
    ASSERT_EQ(f.list.Rows().size(), 1u);
    // All the columns are compared at once and in order, so a text that lands in the wrong column
    // fails as well.
    const auto texts = ColumnTexts(f.list.Rows()[0]);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.end()), c.texts);
}

// Three of these make 12884901885 ms, shown as 12884901.9 s. A sum kept in 32 bits would wrap to
// 4294967293 ms and show 4294967.3 s instead.
constexpr std::uint32_t kMaxDelay = 0xFFFFFFFF;

// The length is the sum of the delays at the macro's speed, rounded to a tenth of a second. In
// LeftButtonNamed 250 ms at 150% is about 167 ms, so 0.2 s; in the rounding cases 2549 ms gives
// 2.5 s and 2550 ms gives 2.6 s. A repeat of 0 means no limit, and 1 reads as "once" rather than
// "1 times".
INSTANTIATE_TEST_SUITE_P(
    MacroList, RowTexts,
    ::testing::Values(
        RowCase{"CtrlF1",
                {kCtrl, kF1},
                {100, 900},
                "",
                0,
                100,
                {"Ctrl+F1", "", "2", "1.0 s", "until stopped", "100%", ""}},
        RowCase{"LeftButtonNamed",
                {1},
                {250, 0},
                "Fill the form",
                3,
                150,
                {"Left button", "Fill the form", "2", "0.2 s", "3 times", "150%", ""}},
        // Modifiers lead, in the usual order, whatever the order of capture.
        RowCase{"ModifiersFirst",
                {65, 160, 164, 162},
                {},
                "",
                1,
                100,
                {"Left Ctrl+Left Alt+Left Shift+A", "", "0", "0.0 s", "once", "100%", ""}},
        // As the keyboard reports a modifier: its generic code and its side's
        // own, one name for the two; the right side is named.
        RowCase{"CapturedCtrlF1",
                {kCtrl, 162, kF1},
                {},
                "",
                0,
                100,
                {"Ctrl+F1", "", "0", "0.0 s", "until stopped", "100%", ""}},
        RowCase{"CapturedRightAltAndLeftShift",
                {18, 165, 65, 16, 160},
                {},
                "",
                0,
                100,
                {"Right Alt+Shift+A", "", "0", "0.0 s", "until stopped", "100%", ""}},
        RowCase{"CapturedRightCtrl",
                {163, kCtrl, kF1},
                {},
                "",
                0,
                100,
                {"Right Ctrl+F1", "", "0", "0.0 s", "until stopped", "100%", ""}},
        RowCase{"RepeatedCodeAndNoName",
                {kCtrl, kCtrl, 7},
                {},
                "",
                1000000,
                10,
                {"Ctrl+Ctrl+Key 7", "", "0", "0.0 s", "1000000 times", "10%", ""}},
        // Half a tenth rounds up; below it rounds down.
        RowCase{"RoundsHalfUp",
                {kF2},
                {1000, 1549},
                "",
                0,
                100,
                {"F2", "", "2", "2.5 s", "until stopped", "100%", ""}},
        RowCase{"RoundsUpAtHalf",
                {kF2},
                {1000, 1550},
                "",
                0,
                100,
                {"F2", "", "2", "2.6 s", "until stopped", "100%", ""}},
        // At the speed it plays: twice as fast is half as long, 10% ten times as long.
        RowCase{"Faster",
                {kF2},
                {3000},
                "",
                0,
                200,
                {"F2", "", "1", "1.5 s", "until stopped", "200%", ""}},
        RowCase{"Slowest",
                {kF2},
                {3000},
                "",
                0,
                10,
                {"F2", "", "1", "30.0 s", "until stopped", "10%", ""}},
        // Delays whose sum needs more than 32 bits.
        RowCase{"LongerThanAClockWrap",
                {kF3},
                {kMaxDelay, kMaxDelay, kMaxDelay},
                "",
                0,
                100,
                {"F3", "", "3", "12884901.9 s", "until stopped", "100%", ""}}),
    CaseName{});

// --- order and selection ----------------------------------------------------------

TEST(MacroList, APlayedMacroMovesToTheEndMarkedAndStaysThereAfterItsPlayback) {
    ListFixture f;
    f.Add({kF1});
    f.Add({kF2});
    f.Add({kF3});
    EXPECT_THAT(f.Triggers(), ElementsAre("F1", "F2", "F3"));
    f.Combo({kF1}, TIMER_IDLE);
    ASSERT_TRUE(f.Engine().IsPlaying());
    EXPECT_THAT(f.Triggers(), ElementsAre("F2", "F3", "F1 playing"));
    // Stopping takes away only the mark. The playback has changed the order of the store itself,
    // so F1 keeps its place at the end.
    f.Engine().StopPlayback();
    EXPECT_THAT(f.Triggers(), ElementsAre("F2", "F3", "F1"));
}

TEST(MacroList, TheSelectionFollowsItsMacroEvenAmongEqualTriggers) {
    ListFixture f;
    // A worksheet may hold two macros on one trigger: the first plays.
    const MacroId first = f.Add({kF1}).m_id;
    // Both rows read "F1", so only the ids can tell the two macros apart; the checks below compare
    // ids for that reason.
    const MacroId second = f.Add({kF1}, {Event(66, true, 0, 0, 10)}).m_id;
    f.Add({kF2});
    f.list.Update(f.Engine());
    f.list.Select(1);
    ASSERT_EQ(f.list.SelectedId(), second);

    // The first macro moves to the end, so the rows become second, F2, first. The selected macro
    // slides from row 1 to row 0, and a selection kept as a row number would now point at F2.
    f.Combo({kF1}, TIMER_IDLE); // plays the first
    EXPECT_TRUE(f.list.Update(f.Engine()));
    EXPECT_EQ(f.list.SelectedRow(), 0u);
    EXPECT_EQ(f.list.Selected()->id, second);
    EXPECT_EQ(f.list.Rows()[2].id, first);

    f.list.Select(2); // the playing row
    f.Engine().StopPlayback();
    // The store holds second, F2, first, and the search for F1 meets the second macro first. That
    // one moves to the end, leaving F2, first, second: the selected first macro goes from row 2 to
    // row 1.
    f.Combo({kF1}, TIMER_IDLE); // now the second plays, the first is its way back
    f.list.Update(f.Engine());
    EXPECT_EQ(f.list.SelectedId(), first);
    EXPECT_EQ(f.list.SelectedRow(), 1u);
    EXPECT_THAT(f.Triggers(), ElementsAre("F2", "F1", "F1 playing"));
}

TEST(MacroList, TheSelectionGoesWithItsMacroAndAnUnchangedStoreRendersNothing) {
    ListFixture f;
    f.Add({kF1});
    f.Add({kF2});
    EXPECT_TRUE(f.list.Update(f.Engine()));
    // Nothing has changed between the two calls. The false result tells a window that it need not
    // draw its rows again.
    EXPECT_FALSE(f.list.Update(f.Engine()));
    f.list.Select(0);
    // The window confirms by default, so the deletion goes through without further set-up.
    ASSERT_TRUE(f.actions.Delete(f.list.SelectedId()));
    EXPECT_TRUE(f.list.Update(f.Engine()));
    // The selection is dropped with its macro and does not pass to F2, which has moved up into row
    // 0. Otherwise the user's next action could hit a macro they had not chosen.
    EXPECT_EQ(f.list.SelectedRow(), CMacroList::kNone);
    EXPECT_EQ(f.list.Selected(), nullptr);
    // The next macro made does not inherit the selection.
    f.Add({kF1});
    f.list.Update(f.Engine());
    EXPECT_EQ(f.list.Selected(), nullptr);
}

TEST(MacroList, TheMacroBeingRecordedShowsAtTheEndWithItsEventsSoFar) {
    ListFixture f;
    f.Add({kF1});
    // 144 is Num Lock, the setup key unless a test sets another. Pressed while idle, it opens a
    // definition.
    f.Combo({144}, TIMER_IDLE);
    EXPECT_THAT(f.Triggers(), ElementsAre("F1")); // defining: no macro yet
    f.Combo({kF1}, TIMER_RECORD);                 // extends the one on F1
    ASSERT_TRUE(f.Engine().IsExtending());
    // The stored macro brings two events, and the press and release of this key add two more,
    // hence the "4" below. The macro has one row while it is extended, not one for the stored part
    // and one for the recording.
    f.Combo({66}, TIMER_RECORD);
    EXPECT_THAT(f.Triggers(), ElementsAre("F1 recording"));
    EXPECT_EQ(f.list.Rows()[0].events, "4");
}

TEST(MacroList, EventsCountKeysButtonsAndWheelTurnsButNotMoves) {
    ListFixture f;
    // Two of the five events are moves, which leaves the press, the wheel turn and the release to
    // be counted. The length still adds up all five delays: four times 100 ms and 600 ms make 1000
    // ms.
    f.Add({kF1}, {MoveEvent(5, 5, 100), Event(65, true, 5, 5, 100),
                  WheelEvent(worksheet::kWheelVertical, 5, 5, 100, -120), MoveEvent(9, 9, 100),
                  Event(65, false, 9, 9, 600)});
    f.list.Update(f.Engine());
    ASSERT_EQ(f.list.Rows().size(), 1u);
    EXPECT_EQ(f.list.Rows()[0].events, "3");
    EXPECT_EQ(f.list.Rows()[0].length, "1.0 s") << "the moves' time is in the cycle";
}

// --- what the selection allows ----------------------------------------------------

enum class Mode { Idle, Defining, Recording, Playing };

struct ActionCase {
    const char* name;
    Mode mode;
    int selected; // row index; -1 for none
    bool pending; // a Play once waits for its pause
    // Compared field by field rather than as a whole, so a failure names the action that is wrong.
    MacroListActions want;
};

class ListActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ListActions, FollowTheModeAndTheRow) {
    const ActionCase& c = GetParam();
    ListFixture f;
    f.Add({kF1});
    f.Add({kF2}, {}); // no events: nothing to play once
    f.Add({kF3});
    switch (c.mode) {
    case Mode::Idle:
        break;
    case Mode::Defining:
        f.Combo({144}, TIMER_IDLE);
        break;
    case Mode::Recording:
        f.Combo({144}, TIMER_IDLE);
        // No stored macro has A as its trigger, so this starts a new recording instead of
        // extending one of the three.
        f.Combo({65}, TIMER_RECORD);
        break;
    case Mode::Playing:
        // F3 is last already, so playing it does not move any row and the row numbers in the table
        // keep their meaning.
        f.Combo({kF3}, TIMER_IDLE); // rows: F1, F2, F3 playing
        break;
    }
    f.list.Update(f.Engine());
    // -1 must be caught before the cast, which would turn it into a huge row number instead of
    // kNone.
    f.list.Select(c.selected < 0 ? CMacroList::kNone : static_cast<std::size_t>(c.selected));
    // The caller tells the list whether a Play once is waiting. No real one is started here, so
    // the flag is tested apart from the engine's mode.
    const MacroListActions got = f.list.Actions(c.pending);
    EXPECT_EQ(got.list, c.want.list);
    EXPECT_EQ(got.playOnce, c.want.playOnce);
    EXPECT_EQ(got.rename, c.want.rename);
    EXPECT_EQ(got.remove, c.want.remove);
    EXPECT_EQ(got.settings, c.want.settings);
}

// Defining and recording switch off everything, the list included. Playing leaves the list on and
// forbids Play once for any row, but only the playing macro's own row also loses rename, remove
// and settings. The second value in the braces is playOnce, the one that an empty macro or a
// waiting Play once turns off.
INSTANTIATE_TEST_SUITE_P(
    MacroList, ListActions,
    ::testing::Values(
        ActionCase{"IdleRow", Mode::Idle, 0, false, {true, true, true, true, true}},
        ActionCase{"IdleRowWithoutEvents", Mode::Idle, 1, false, {true, false, true, true, true}},
        ActionCase{"IdleNoSelection", Mode::Idle, -1, false, {true, false, false, false, false}},
        ActionCase{"PlayOnceWaiting", Mode::Idle, 0, true, {true, false, true, true, true}},
        ActionCase{"Defining", Mode::Defining, 0, false, {false, false, false, false, false}},
        ActionCase{"Recording", Mode::Recording, 0, false, {false, false, false, false, false}},
        ActionCase{"PlayingOtherRow", Mode::Playing, 0, false, {true, false, true, true, true}},
        ActionCase{
            "PlayingItsOwnRow", Mode::Playing, 2, false, {true, false, false, false, false}}),
    CaseName{});

// --- names ------------------------------------------------------------------------

struct NameCase {
    const char* name;
    std::string typed;
    std::string taken;   // the macro's name afterwards
    std::string refusal; // empty when taken
};

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, TakeWhatAWorksheetCanHoldAndSayWhyNot) {
    const NameCase& c = GetParam();
    ListFixture f;
    const CMacro& macro = f.Add({kF1}, {}, "Old");
    // Read after the macro was added, so that a difference can come only from the rename.
    const unsigned revision = f.Engine().Revision();
    const bool taken = f.actions.Rename(macro.m_id, c.typed);
    EXPECT_EQ(taken, c.refusal.empty());
    EXPECT_EQ(macro.m_name, c.taken);
    // An accepted name marks the document as changed and raises the revision; a refused one must
    // do neither, or the user would be asked to save a session that is the same as before.
    EXPECT_EQ(f.document.IsChanged(), c.refusal.empty());
    EXPECT_EQ(f.Engine().Revision() != revision, c.refusal.empty());
    if (c.refusal.empty())
        EXPECT_THAT(f.window.log, ElementsAre("state"));
    else
        EXPECT_THAT(f.window.log, ElementsAre("refused: " + c.refusal));
}

// The euro sign takes three bytes in UTF-8, so for these texts the count of characters and the
// size of the string differ.
std::string Euros(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\xE2\x82\xAC";
    return text;
}

const std::string kSemicolon =
    "A name cannot contain \";\", which a worksheet uses to separate a macro's settings.";
const std::string kControl =
    "A name cannot contain control characters such as tabs or line breaks.";

// Blanks are trimmed at the ends only, and the two blanks inside "Fill  form" stay. A tab at the
// end is refused, not trimmed away. The bytes C2 85 are valid UTF-8 for one control character
// above the ASCII range, so a check of single bytes below 32 would let it through. E9 alone starts
// a UTF-8 sequence that never finishes, so that text is refused as invalid before its characters
// can be judged.
INSTANTIATE_TEST_SUITE_P(
    MacroList, Names,
    ::testing::Values(NameCase{"Plain", "Fill the form", "Fill the form", ""},
                      NameCase{"BlanksAtTheEndsDropped", "  Fill  form ", "Fill  form", ""},
                      NameCase{"EmptyTakesTheNameAway", "", "", ""},
                      NameCase{"BlanksOnlyTakeTheNameAway", "   ", "", ""},
                      NameCase{"Semicolon", "a;b", "Old", kSemicolon},
                      NameCase{"Tab", "a\tb", "Old", kControl},
                      NameCase{"TabAtTheEnd", "ab\t", "Old", kControl},
                      NameCase{"LineBreak", "a\nb", "Old", kControl},
                      NameCase{"Delete", "a\x7F", "Old", kControl},
                      NameCase{"C1Control", "a\xC2\x85", "Old", kControl},
                      // 64 characters of three bytes each are 64, not 192.
                      NameCase{"LongestInCharacters", Euros(64), Euros(64), ""},
                      NameCase{"TooLong", std::string(65, 'n'), "Old",
                               "A name can have at most 64 characters."},
                      NameCase{"NotUtf8", "caf\xE9", "Old", "The name is not valid text."}),
    CaseName{});

// --- the actions on the document ---------------------------------------------------

TEST(MacroActions, DeleteAsksNamingTheTriggerAndOnlyYesDeletes) {
    ListFixture f;
    const MacroId id = f.Add({kCtrl, kF1}, {}, "Fill the form").m_id;
    f.Add({kF2});
    // The user says no: the question has been asked, but the log has no "state" after it and the
    // document stays unchanged.
    f.window.confirm = false;
    EXPECT_FALSE(f.actions.Delete(id));
    EXPECT_THAT(f.window.log,
                ElementsAre("ask: Delete the macro \"Fill the form\" with the trigger Ctrl+F1?"));
    EXPECT_FALSE(f.document.IsChanged());

    f.window.log.clear();
    f.window.confirm = true;
    EXPECT_TRUE(f.actions.Delete(id));
    EXPECT_THAT(
        f.window.log,
        ElementsAre("ask: Delete the macro \"Fill the form\" with the trigger Ctrl+F1?", "state"));
    EXPECT_TRUE(f.document.IsChanged());
    EXPECT_THAT(f.Triggers(), ElementsAre("F2"));
    // Its trigger does nothing now.
    f.fake.ClearLog();
    // With the macro gone its trigger is an ordinary key combination: the engine stays idle and
    // does not beep.
    f.Combo({kCtrl, kF1}, TIMER_IDLE);
    EXPECT_TRUE(f.Engine().IsIdle());
    EXPECT_THAT(f.fake.LogOf({"beep"}), IsEmpty());

    // A row filled by hand is enough for the wording. Without a name the quoted part is left out
    // altogether, instead of showing empty quotes.
    MacroRow unnamed;
    unnamed.trigger = "Left button";
    EXPECT_EQ(DeleteQuestion(unnamed), "Delete the macro with the trigger Left button?");
}

TEST(MacroActions, DeleteIsRefusedWhenTheMacroStartsPlayingDuringTheQuestion) {
    ListFixture f;
    const MacroId id = f.Add({kF1}).m_id;
    // The trigger starts the macro while the question is open. The window still answers yes, so
    // the refusal shows that the engine's state is looked at again after the answer and not just
    // before the question.
    f.window.duringQuestion = [&f] { f.Combo({kF1}, TIMER_IDLE); };
    EXPECT_FALSE(f.actions.Delete(id));
    EXPECT_TRUE(f.Engine().IsPlaying());
    EXPECT_EQ(f.Engine().CurrentMacro()->m_id, id);
    EXPECT_EQ(f.window.log.back(),
              "refused: This macro is playing; hold F1 down to stop it first.");
    EXPECT_FALSE(f.document.IsChanged());
}

struct RefusalCase {
    const char* name;
    Mode mode;
    std::string refusal;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// Every action refuses alike, for a window that acts on a row it has not
// redrawn since the mode changed; nothing changes.
TEST_P(Refusals, EveryActionRefusesAndChangesNothing) {
    const RefusalCase& c = GetParam();
    ListFixture f;
    const MacroId id = f.Add({kF1}).m_id;
    f.Add({kF2});
    switch (c.mode) {
    case Mode::Defining:
        f.Combo({144}, TIMER_IDLE);
        break;
    case Mode::Recording:
        f.Combo({144}, TIMER_IDLE);
        // F3 belongs to no stored macro, so this records a new one and leaves the macro behind id
        // alone. The refusal comes from the mode, not from the macro.
        f.Combo({kF3}, TIMER_RECORD);
        break;
    case Mode::Playing:
        f.Combo({kF1}, TIMER_IDLE);
        break;
    case Mode::Idle:
        // The id outlives its macro here, as it does in a window that still shows an old row.
        ASSERT_TRUE(f.actions.Delete(id)); // gone before the action comes
        f.window.log.clear();
        break;
    }
    // Taken after the set-up, because the deletion in the Idle case raises the revision itself.
    const unsigned revision = f.Engine().Revision();
    // The arguments are ones the actions would accept at another time, so a refusal can come only
    // from the mode or from the macro being gone.
    const std::vector<std::function<bool()>> actions = {
        [&] { return f.actions.Delete(id); }, [&] { return f.actions.Rename(id, "x"); },
        [&] { return f.actions.SetRepeat(id, 2); }, [&] { return f.actions.SetSpeed(id, 200); },
        [&] { return f.actions.PlayOnce(id); }};
    for (const auto& action : actions)
        EXPECT_FALSE(action());
    // Exactly one refusal for each action and nothing else in the log: Delete must refuse here
    // before it asks its question, and PlayOnce before it minimizes the window.
    EXPECT_EQ(f.window.log, std::vector<std::string>(actions.size(), "refused: " + c.refusal));
    EXPECT_EQ(f.Engine().Revision(), revision);
    EXPECT_FALSE(f.actions.PlayOncePending());
}

const std::string kBusy =
    "A macro is being defined or recorded; change the list once the recording has ended.";

INSTANTIATE_TEST_SUITE_P(
    MacroActions, Refusals,
    ::testing::Values(RefusalCase{"Defining", Mode::Defining, kBusy},
                      RefusalCase{"Recording", Mode::Recording, kBusy},
                      RefusalCase{"ItsOwnPlayback", Mode::Playing,
                                  "This macro is playing; hold F1 down to stop it first."},
                      RefusalCase{"Gone", Mode::Idle, "That macro is no longer there."}),
    CaseName{});

TEST(MacroActions, RepeatAndSpeedTakeTheirRangesAndMarkTheSessionChanged) {
    ListFixture f;
    const CMacro& macro = f.Add({kF1});
    struct Change {
        bool repeat;
        std::uint32_t value;
        bool taken;
    };
    // The values lie on the limits and one step outside them. For both settings the refused values
    // come before the last accepted one.
    for (const Change& c :
         {Change{true, 1000001, false}, Change{true, 1000000, true}, Change{true, 0, true},
          Change{false, 9, false}, Change{false, 1001, false}, Change{false, 10, true},
          Change{false, 1000, true}}) {
        // Cleared in each round, so that the one entry expected below belongs to this change.
        f.window.log.clear();
        const bool taken = c.repeat ? f.actions.SetRepeat(macro.m_id, c.value)
                                    : f.actions.SetSpeed(macro.m_id, c.value);
        EXPECT_EQ(taken, c.taken) << c.value;
        ASSERT_EQ(f.window.log.size(), 1u);
        if (c.taken)
            EXPECT_EQ(f.window.log[0], "state");
        else if (c.repeat)
            EXPECT_EQ(f.window.log[0],
                      "refused: A macro plays from 1 to 1000000 times, or 0 for until stopped.");
        else
            EXPECT_EQ(f.window.log[0],
                      "refused: The speed is from 10 to 1000 percent of the recorded speed.");
    }
    // The last accepted values remain: 0 for the repeat, from the third change, and 1000 for the
    // speed, from the last.
    EXPECT_EQ(macro.m_repeat, 0u);
    EXPECT_EQ(macro.m_speed, 1000u);
    EXPECT_TRUE(f.document.IsChanged());
}

TEST(MacroActions, PlayOnceMinimizesPlaysOneCycleAfterThePauseAndComesBack) {
    ListFixture f;
    CMacro& macro = f.Add({kF1});
    // Play once must ignore this count, and the key log below has to show one press and one
    // release, not three of each.
    macro.m_repeat = 3;
    const MacroId id = macro.m_id;
    f.Add({kF2});
    // True means only that the Play once has been accepted. The window is told how long to wait
    // and reports the end of the pause through EndPlayOncePause, which the test calls in its
    // place.
    ASSERT_TRUE(f.actions.PlayOnce(id));
    EXPECT_THAT(f.window.log, ElementsAre("minimize, pause 500"));
    EXPECT_TRUE(f.actions.PlayOncePending());
    // Turned down without a message: the log checked after the pause still holds nothing but the
    // minimize entry.
    EXPECT_FALSE(f.actions.PlayOnce(id)); // one at a time
    EXPECT_TRUE(f.Engine().IsIdle());     // nothing plays before the pause ends

    f.fake.ClearLog();
    f.actions.EndPlayOncePause();
    EXPECT_TRUE(f.Engine().IsPlaying());
    f.actions.Refresh();
    EXPECT_THAT(f.window.log, ElementsAre("minimize, pause 500")); // still playing
    // One cycle of the default events takes 100 + 900 = 1000 ms, so 3000 ms would leave room for
    // further cycles if the macro's own repeat were used.
    f.fake.Advance(3000);
    EXPECT_TRUE(f.Engine().IsIdle());
    EXPECT_THAT(f.fake.LogOf({"key"}), ElementsAre("key 65 down", "key 65 up"));
    // The same call left the window away while the macro was playing. Now that the engine is idle
    // the window must be back, and no Play once may be pending.
    f.actions.Refresh();
    EXPECT_THAT(f.window.log, ElementsAre("minimize, pause 500", "restore"));
    EXPECT_FALSE(f.actions.PlayOncePending());
    EXPECT_THAT(f.Triggers(), ElementsAre("F2", "F1"));
    // The playback has moved F1 behind F2, but a new order from playing is no reason to ask the
    // user to save.
    EXPECT_FALSE(f.document.IsChanged());
}

TEST(MacroActions, PlayOnceWaitsForNoOtherMacroAndNeedsEvents) {
    ListFixture f;
    const MacroId empty = f.Add({kF1}, {}).m_id;
    const MacroId other = f.Add({kF2}).m_id;
    f.Add({kF3});
    EXPECT_FALSE(f.actions.PlayOnce(empty));
    f.Combo({kF3}, TIMER_IDLE);
    // Another macro is playing, so the words differ from those for a macro's own playback: the
    // user is told to wait, not which trigger to hold.
    EXPECT_FALSE(f.actions.PlayOnce(other));
    EXPECT_THAT(
        f.window.log,
        ElementsAre("refused: This macro has no events to play.",
                    "refused: A macro is playing; Play once can start when it has stopped."));
}

TEST(MacroActions, PlayOncePlaysNothingWhenThePauseEndsOnAnotherStateOrWasCancelled) {
    {
        // The setup key went down while the window was away.
        ListFixture f;
        const MacroId id = f.Add({kF1}).m_id;
        ASSERT_TRUE(f.actions.PlayOnce(id));
        f.Combo({144}, TIMER_IDLE);
        // The engine is no longer idle when the pause ends. The Play once is given up and the
        // window returns, while the definition the user has begun goes on.
        f.actions.EndPlayOncePause();
        EXPECT_TRUE(f.Engine().IsDefining());
        EXPECT_THAT(f.window.log, ElementsAre("minimize, pause 500", "restore"));
        EXPECT_FALSE(f.actions.PlayOncePending());
    }
    {
        // Its own trigger played it meanwhile: the window comes back, the
        // playback is the trigger's.
        ListFixture f;
        const MacroId id = f.Add({kF1}).m_id;
        ASSERT_TRUE(f.actions.PlayOnce(id));
        f.Combo({kF1}, TIMER_IDLE);
        // The pause ends during a playback that Play once did not start. It gives up its own turn
        // and must not stop that playback.
        f.actions.EndPlayOncePause();
        EXPECT_THAT(f.window.log, ElementsAre("minimize, pause 500", "restore"));
        EXPECT_TRUE(f.Engine().IsPlaying());
    }
    {
        // The user brought the window back during the pause.
        ListFixture f;
        const MacroId id = f.Add({kF1}).m_id;
        ASSERT_TRUE(f.actions.PlayOnce(id));
        f.actions.CancelPlayOnce();
        // The end of the pause can still be reported after a cancel, so it must do nothing then.
        // No "restore" is logged either, since the user already has the window back.
        f.actions.EndPlayOncePause();
        EXPECT_TRUE(f.Engine().IsIdle());
        EXPECT_THAT(f.window.log, ElementsAre("minimize, pause 500"));
        EXPECT_FALSE(f.actions.PlayOncePending());
    }
}

// --- the whole road, as a user takes it -------------------------------------------

TEST(MacroList, TwoRecordedMacrosAreRenamedRepeatedDeletedAndPlayedOnceThroughTheList) {
    ListFixture f;
    // The full sequence for one macro: the setup key opens a definition, the trigger names the
    // macro, one key is typed into it and the setup key ends the recording. Only the first step
    // uses TIMER_IDLE, because the engine leaves the idle state with it.
    const auto record = [&f](std::initializer_list<KeyCode> trigger, KeyCode typed) {
        f.Combo({144}, TIMER_IDLE);
        f.Combo(trigger, TIMER_RECORD);
        f.Combo({typed}, TIMER_RECORD);
        f.Combo({144}, TIMER_RECORD);
    };
    record({kCtrl, kF1}, 65);
    record({kF2}, 66);
    EXPECT_THAT(f.Triggers(), ElementsAre("Ctrl+F1", "F2"));
    // Rows() is current because Triggers() has just updated the list. The ids are kept from here
    // on, as row numbers change when a macro plays.
    const MacroId typesA = f.list.Rows()[0].id;
    const MacroId typesB = f.list.Rows()[1].id;
    const unsigned recorded = f.Engine().Revision();

    ASSERT_TRUE(f.actions.Rename(typesA, "Type A"));
    ASSERT_TRUE(f.actions.SetRepeat(typesA, 2));
    // Each accepted change raises the revision by one, here one for the name and one for the
    // repeat.
    EXPECT_EQ(f.Engine().Revision(), recorded + 2);
    f.list.Update(f.Engine());
    EXPECT_EQ(f.list.Rows()[0].name, "Type A");
    EXPECT_EQ(f.list.Rows()[0].plays, "2 times");

    f.fake.ClearLog();
    f.Combo({kCtrl, kF1}, TIMER_IDLE);
    f.fake.Advance(5000);
    EXPECT_TRUE(f.Engine().IsIdle());
    // Two presses for the repeat of 2 set above; the playback ends by itself after them.
    EXPECT_EQ(f.fake.LogOf({"key 65 down"}).size(), 2u);

    // Playing has put the first macro behind this one, so the rows have changed places, yet the id
    // still names the macro that types B.
    ASSERT_TRUE(f.actions.Delete(typesB));
    f.fake.ClearLog();
    f.Combo({kF2}, TIMER_IDLE);
    f.fake.Advance(2000);
    EXPECT_THAT(f.fake.LogOf({"key 66"}), IsEmpty());

    f.fake.ClearLog();
    ASSERT_TRUE(f.actions.PlayOnce(typesA));
    f.actions.EndPlayOncePause();
    f.fake.Advance(5000);
    f.actions.Refresh();
    // One press although the macro's repeat is still 2.
    EXPECT_EQ(f.fake.LogOf({"key 65 down"}).size(), 1u);
    EXPECT_EQ(f.window.log.back(), "restore");
    EXPECT_THAT(f.Triggers(), ElementsAre("Ctrl+F1"));
}

// --- the engine's part ------------------------------------------------------------

TEST(MacroEngineList, DeleteTakesOnlyAStoredMacroOutsideADefinition) {
    EngineHarness h;
    h.AddMacro({kF1});
    h.AddMacro({kF2});
    h.engine.Start();
    // The engine takes a position in its store, not an id. With two macros 2 is one past the end,
    // which is refused without raising the revision.
    EXPECT_FALSE(h.engine.DeleteMacro(2));
    EXPECT_EQ(h.engine.Revision(), 0u);
    h.Combo({144}, TIMER_IDLE); // defining: F2 may be about to be extended
    EXPECT_FALSE(h.engine.DeleteMacro(1));
    // The setup key pressed a second time cancels the definition, so that the next deletion meets
    // an idle engine.
    h.Combo({144}, TIMER_RECORD); // back to Idle
    ASSERT_TRUE(h.engine.IsIdle());
    EXPECT_TRUE(h.engine.DeleteMacro(0));
    EXPECT_EQ(h.engine.Revision(), 1u);
    ASSERT_EQ(h.engine.Macros().size(), 1u);
    EXPECT_EQ(h.engine.Macros()[0]->m_keys[0], kF2);
}

TEST(MacroEngineList, PlayOnceKeepsTheQuietStopTestAndStartsNothingWhileLocked) {
    EngineHarness h;
    h.AddMacro({kF1}, {Event(65, true, 0, 0, 10), Event(65, false, 0, 0, 5000)});
    h.engine.Start();
    h.fake.Tap(66); // the click on the window's button: the idle tick runs busy
    // The tick that finds a key pressed switches the idle timer to its busy interval, which the
    // ASSERT makes sure of. Without it the check after PlayOnce would prove nothing.
    h.fake.FireTimer(TIMER_IDLE);
    ASSERT_EQ(h.fake.TimerInterval(TIMER_IDLE), kIdleBusyIntervalMs);
    ASSERT_TRUE(h.engine.PlayOnce(0));
    // Starting a playback must put the timer back to its usual interval instead of carrying the
    // busy one along.
    EXPECT_EQ(h.fake.TimerInterval(TIMER_IDLE), kIdleIntervalMs);
    // Stopped first, so that the refusal below is owed to the lock and not to a macro still
    // playing.
    h.engine.StopPlayback();

    h.engine.SetSessionLocked(true);
    EXPECT_FALSE(h.engine.PlayOnce(0));
    EXPECT_TRUE(h.engine.IsIdle());
}

TEST(MacroListTexts, PlaysSaysHowTheTriggerPlaysIt) {
    struct Case {
        std::uint32_t repeat;
        bool whileHeld;
        const char* text;
    };
    // The same repeat reads differently for a macro that plays while its trigger is held:
    // releasing the keys may end it early, so a count becomes an upper limit, and 0 leaves the
    // hold as the only limit.
    for (const Case& c : {Case{0, false, "until stopped"}, Case{1, false, "once"},
                          Case{3, false, "3 times"}, Case{0, true, "while held"},
                          Case{1, true, "while held, at most once"},
                          Case{3, true, "while held, up to 3 times"}})
        EXPECT_EQ(PlaysText(c.repeat, c.whileHeld), c.text) << c.repeat << " " << c.whileHeld;
    // The zeros fill the slots this trigger does not use.
    CMacro sends({kCtrl, kF1, 0, 0, 0});
    // A is no part of the trigger and does no harm; F1 is, and the text names it as the reason.
    sends.m_events = {Event(65, true), Event(kF1, true)};
    EXPECT_EQ(WhyNotPlayWhileHeld(sends),
              "It cannot play while its trigger is held: it sends F1, a key of its own trigger, "
              "whose release would stop it.");
    // With the F1 event gone only A is left. The empty text means that nothing stands in the way.
    sends.m_events.pop_back();
    EXPECT_EQ(WhyNotPlayWhileHeld(sends), "");
}

// --- the status line --------------------------------------------------------------

struct StatusCase {
    const char* name;
    // Brings a fresh fixture into the state whose line is checked; each case gets its own, so key
    // settings do not carry over.
    std::function<void(ListFixture&)> setUp;
    std::string line;
};

class StatusLineText : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLineText, SaysWhatLoopdeckDoesWithTheKeysAsSet) {
    ListFixture f;
    GetParam().setUp(f);
    EXPECT_EQ(StatusLine(f.Engine()), GetParam().line);
}

// The hotkeys in the texts are the ones set at that moment: Num Lock and Scroll Lock by default,
// F12 and Pause after codes 123 and 19 have been set. A key without a name appears by its number,
// as in "Key 7".
INSTANTIATE_TEST_SUITE_P(
    MacroList, StatusLineText,
    ::testing::Values(
        StatusCase{"Idle", [](ListFixture&) {},
                   "Press Num Lock, then the keys for a new trigger, to record a macro"},
        StatusCase{"IdleWithAnotherSetupKey", [](ListFixture& f) { f.Engine().SetSetupKey(123); },
                   "Press F12, then the keys for a new trigger, to record a macro"},
        StatusCase{"IdleWithANamelessSetupKey", [](ListFixture& f) { f.Engine().SetSetupKey(7); },
                   "Press Key 7, then the keys for a new trigger, to record a macro"},
        StatusCase{"Defining", [](ListFixture& f) { f.Combo({144}, TIMER_IDLE); },
                   "Press the trigger keys for the new macro, or Num Lock or Scroll Lock to "
                   "cancel"},
        StatusCase{"DefiningWithOtherHotkeys",
                   [](ListFixture& f) {
                       f.Engine().SetSetupKey(123);
                       f.Engine().SetCleanKey(19);
                       // The new setup key opens the definition here; Num Lock no longer has that
                       // part.
                       f.Combo({123}, TIMER_IDLE);
                   },
                   "Press the trigger keys for the new macro, or F12 or Pause to cancel"},
        StatusCase{"DefiningAfterAClick",
                   [](ListFixture& f) {
                       f.Combo({144}, TIMER_IDLE);
                       // A mouse button alone does not complete a trigger, so the engine goes on
                       // defining and the line explains what it is waiting for.
                       f.Combo({kLeftButton}, TIMER_RECORD);
                   },
                   "Mouse buttons alone cannot play a macro: press a key, or a key with buttons"},
        StatusCase{"RecordingNothingYet",
                   [](ListFixture& f) {
                       f.Combo({144}, TIMER_IDLE);
                       // The trigger's own keys are not recorded, so the count is still 0 after
                       // their press and release.
                       f.Combo({kCtrl, kF1}, TIMER_RECORD);
                   },
                   "Recording Ctrl+F1: 0 events so far. Press Num Lock to end the recording, "
                   "Scroll Lock to discard it"},
        StatusCase{
            "RecordingOneEventWithOtherHotkeys",
            [](ListFixture& f) {
                f.Engine().SetSetupKey(123);
                f.Engine().SetCleanKey(19);
                f.Combo({123}, TIMER_IDLE);
                f.Combo({kF1}, TIMER_RECORD);
                // Pressed without a release, which gives exactly one event and so tests the
                // singular "1 event".
                f.fake.Press(65);
                f.fake.FireTimer(TIMER_RECORD);
            },
            "Recording F1: 1 event so far. Press F12 to end the recording, Pause to discard it"},
        StatusCase{
            "RecordingCountsWheelTurnsNotMoves",
            [](ListFixture& f) {
                f.Combo({144}, TIMER_IDLE);
                f.Combo({kF1}, TIMER_RECORD);
                // The cursor goes from (10, 10) to (60, 90) and rests there for one more tick.
                // None of this may raise the count; the wheel turn after it is the one event.
                for (const std::int32_t x : {10, 60, 60}) {
                    f.fake.SetCursor({x, x == 60 ? 90 : 10});
                    f.fake.FireTimer(TIMER_RECORD);
                }
                f.fake.TurnWheel(-120);
                f.fake.FireTimer(TIMER_RECORD);
            },
            "Recording F1: 1 event so far. Press Num Lock to end the recording, Scroll Lock to "
            "discard it"},
        StatusCase{
            "RecordingMoreIntoAStoredMacro",
            [](ListFixture& f) {
                // These two stored events are counted from the start, before anything new is
                // typed. The clean key also means more here than in a new recording: it deletes
                // the stored macro along with the additions, and the line has to say so.
                f.Add({kF1}, {Event(65, true, 0, 0, 10), Event(65, false, 0, 0, 10)}, "Greet");
                f.Combo({144}, TIMER_IDLE);
                f.Combo({kF1}, TIMER_RECORD);
            },
            "Recording more into F1 (Greet): 2 events so far. Press Num Lock to end the "
            "recording, Scroll Lock to delete the whole macro"},
        StatusCase{"Playing",
                   [](ListFixture& f) {
                       f.Add({kCtrl, kF2}, {Event(65, true, 0, 0, 10)}, "Fill the form");
                       // The keys are given in the other order than the trigger stores them. The
                       // macro plays all the same, and the line shows Ctrl first.
                       f.Combo({kF2, kCtrl}, TIMER_IDLE);
                   },
                   "Playing Ctrl+F2 (Fill the form). Hold Ctrl+F2 down, or press Scroll Lock, to stop it"},
        StatusCase{"HotkeysOff", [](ListFixture& f) { f.Engine().SetHotkeysEnabled(false); },
                   "Hotkeys are off: no trigger, setup key or clean key works until you switch "
                   "them on"},
        StatusCase{"Locked", [](ListFixture& f) { f.Engine().SetSessionLocked(true); },
                   "The session is locked: Loopdeck leaves the keys alone until it is unlocked"}),
    CaseName{});

} // namespace
} // namespace loopdeck::testing
