// The reader's notes on lines it does not use whole, which `loopdeck-ws check`
// prints for people who edit worksheets by hand.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/worksheet_helpers.h"
#include "worksheet/worksheet.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using namespace std::string_literals;
using worksheet::LineNote;

// Base of the parameterized fixtures below as well. The sheet is a member, so a test can check
// both the notes and what the same read left in the sheet.
class WorksheetNotes : public ::testing::Test {
protected:
    // Each call begins with a fresh StartingSheet, so a test that reads several texts in a row
    // carries nothing over. What LoadFromBytes returns is dropped; the notes and the sheet are
    // what counts here.
    std::vector<LineNote> Notes(const std::string& bytes) {
        std::vector<LineNote> notes;
        sheet = StartingSheet();
        worksheet::LoadFromBytes(bytes, sheet, &notes);
        return notes;
    }

    Sheet sheet;
};

TEST_F(WorksheetNotes, AFileThatIsUsedWholeGetsNone) {
    EXPECT_THAT(Notes(kWorkedExample), IsEmpty());
    // Comments, blank lines, blanks, signs, leading zeros, short event lines
    // and Unix line ends are all meant as they stand.
    EXPECT_THAT(Notes("// sheet\n\n *+20 \n**021\n***17 112,\n65,1\n 65 , 0 ,-1,+2,3 \n"
                      "66\n//\t\n"),
                IsEmpty());
    // A byte order mark and nothing after it is an empty file, not a line.
    for (const char* mark : {"\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"})
        EXPECT_THAT(Notes(mark), IsEmpty())
            << "the byte order mark " << ::testing::PrintToString(mark);
    // Blanks and tabs are allowed around attribute names, equals signs and values, and a trailing
    // blank is fine. A repeat of 0 is the lowest value in its range, so it gets no note either.
    EXPECT_THAT(Notes("***17,112;name=Fill the form;repeat=3;speed=150\r\n"
                      "***18 ; name = two words ;\trepeat = 0 \r\n"),
                IsEmpty());
}

struct NoteCase {
    std::string line; // read after "***17"
    // Compared for equality, so a change of the reader's wording has to be made here too.
    std::string reason;
};

class WorksheetNoteReasons : public WorksheetNotes,
                             public ::testing::WithParamInterface<NoteCase> {};

TEST_P(WorksheetNoteReasons, SayWhatTheReaderDidWithTheLine) {
    // The ***17 in front gives an event line a macro to belong to; without it, every event case
    // would be noted for that instead. It also makes the tested line number 2.
    const auto notes = Notes("***17\r\n" + GetParam().line + "\r\n");
    // A line gets one note however much is wrong with it: the reasons are joined with semicolons.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].line, 2u);
    EXPECT_EQ(notes[0].text, GetParam().line);
    EXPECT_EQ(notes[0].reason, GetParam().reason);
}

// The numbers follow 32-bit limits. A negative delay wraps, so -5 reads as 4294967296 - 5 =
// 4294967291, but one that is too large stops at 4294967295; x and y stop at 2147483647 and
// -2147483648. Because the empty field is skipped, 65,,1,100,200 reads like 65,1,100,200. A name
// of 65 letters is the shortest that is too long. The NUL case needs the s suffix, since a plain
// literal would end at the NUL when made into a string.
INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetNoteReasons,
    ::testing::Values(
        NoteCase{"***300", "trigger code 300 is not a key code (1 to 255); the trigger line "
                           "creates no macro; the event lines after it go to the macro before it"},
        NoteCase{"***", "the trigger line creates no macro; the event lines after it go to the "
                        "macro before it"},
        NoteCase{"***17,x,65", "\"x\" is no number, so \"x,65\" is ignored"},
        NoteCase{"***17,0,65", "trigger code 0 is not a key code (1 to 255), so \"0,65\" is "
                               "ignored"},
        NoteCase{"***1,2,3,4,5,6", "a trigger holds five codes at most; \"6\" is ignored"},
        NoteCase{"*abc", "no number right after \"*\", so the setup key keeps its value"},
        NoteCase{"**-1", "-1 reads as 4294967295, which is not a key code (1 to 255), so the "
                         "clean key keeps its value"},
        NoteCase{"*144 junk", "the text after the setup key, \" junk\", is ignored"},
        NoteCase{"300,1", "300 is not a key code (1 to 255)"},
        NoteCase{",65,1", "the line starts with no key code"},
        NoteCase{"65,x,5,5,5", "field 2 (direction) has no digits, so it and the fields after "
                               "it read as 0"},
        NoteCase{"65,1,5,y", "field 4 (y) has no digits, so it and the fields after it read "
                             "as 0"},
        NoteCase{"65,,1,100,200", "an empty field after field 1 is skipped, so the numbers "
                                  "after it move forward"},
        NoteCase{"65,7", "field 2 (direction) 7 reads as a press (1)"},
        NoteCase{"65,1,3000000000,-2147483649", "field 3 (x) 3000000000 reads as 2147483647; "
                                                "field 4 (y) -2147483649 reads as -2147483648"},
        NoteCase{"65,1,0,0,-5", "field 5 (delay) -5 reads as 4294967291"},
        NoteCase{"65,1,0,0,4294967296", "field 5 (delay) 4294967296 reads as 4294967295"},
        NoteCase{"65,1,0,0,5 ms", "the text after field 5, \"ms\", is ignored"},
        NoteCase{"65,1\0,2"s, "a NUL byte hides the rest of the line"},
        NoteCase{"***18;repeat=3x", "repeat \"3x\" has other text after its number, so it is "
                                    "ignored"},
        NoteCase{"***18;repeat=2000000", "repeat \"2000000\" is out of range (0 to 1000000), so "
                                         "it is ignored"},
        NoteCase{"***18;speed=5", "speed \"5\" is out of range (10 to 1000), so it is ignored"},
        NoteCase{"***18;speed=+50", "speed \"+50\" is no number (decimal digits only), so it is "
                                    "ignored"},
        NoteCase{"***18;name= ", "name has no value, so it is ignored"},
        NoteCase{"***18;name=caf\xC3", "name is not valid UTF-8, so it is ignored"},
        NoteCase{"***18;name=a\tb", "name \"a\tb\" holds a control character, so it is ignored"},
        NoteCase{"***18;name=" + std::string(65, 'n'),
                 "name \"" + std::string(65, 'n') +
                     "\" is longer than 64 characters, so it is ignored"},
        NoteCase{"***18;colour=red", "unknown attribute \"colour\" is ignored"},
        NoteCase{"***18;play=fast", "play \"fast\" is not \"held\", the one way of playing it "
                                    "names, so it is ignored"},
        NoteCase{"***18;play=", "play has no value, so it is ignored"},
        NoteCase{"***18;speed", "attribute \"speed\" has no \"=\", so it is ignored"},
        NoteCase{"***18;;name=a", "an empty attribute is ignored"},
        NoteCase{"***18;repeat=2;name=a;repeat=3", "\"repeat=2\" is overridden by a later "
                                                   "repeat on the line"},
        NoteCase{"***18,x;name=a", "\"x\" is no number, so \"x\" is ignored"},
        NoteCase{"***x;name=a", "\"x\" is no number; the trigger line creates no macro, so its "
                                "attributes are ignored; the event lines after it go to the "
                                "macro before it"}));

TEST_F(WorksheetNotes, EventLinesBeforeAnyMacroAreNoted) {
    EXPECT_THAT(Notes("65,1\r\n\r\n***x\r\n66,1\r\n***17\r\n67,1\r\n"),
                ElementsAre(Field(&LineNote::reason, "event line before any macro"),
                            Field(&LineNote::reason, "\"x\" is no number; the trigger line "
                                                     "creates no macro; the event lines after "
                                                     "it are ignored"),
                            Field(&LineNote::reason, "event line before any macro")));
}

TEST_F(WorksheetNotes, CountLinesAsTheReaderSplitsThemAndNoteOverriddenKeyLines) {
    // Read as six lines: *20, **21, // x, *30, **0 and *40 x. A lone \n, a lone \r, \r\n and \n\r
    // each count as one line end here.
    const auto notes = Notes("*20\n**21\r\n// x\n\r*30\r**0\n*40 x\r\n");
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].line, 1u);
    // An overridden line names the next line that overrides it, not the last one: *20 points to
    // *30, and *30 to *40.
    EXPECT_EQ(notes[0].reason, "the setup key line at line 4 overrides this one");
    EXPECT_EQ(notes[1].line, 4u);
    EXPECT_EQ(notes[1].reason, "the setup key line at line 6 overrides this one");
    EXPECT_EQ(notes[2].line, 5u);
    EXPECT_EQ(notes[2].reason, "0 is not a key code (1 to 255), so the clean key keeps its value");
    EXPECT_EQ(notes[3].line, 6u);
    EXPECT_EQ(notes[3].reason, "the text after the setup key, \" x\", is ignored");
    EXPECT_EQ(sheet.setupKey, 40);
    // The line **0 holds no key code and so overrides nothing: **21 keeps its effect and gets no
    // note.
    EXPECT_EQ(sheet.cleanKey, 21);
}

constexpr const char* kButtonsAlone = "the trigger is mouse buttons alone, so every click plays "
                                      "its macro; Loopdeck no longer makes such a trigger";

// Old worksheets keep their button triggers: the lines are used whole and
// only remarked on, so that check still exits 0 for them.
TEST_F(WorksheetNotes, ATriggerOfButtonsAloneIsRemarkedOnAndKept) {
    // The codes 1, 2 and 4 are mouse buttons. ***18,1 has a key beside its button, so it gets no
    // note, and three notes remain for four trigger lines.
    const auto notes = Notes("***1\r\n65,1\r\n***18,1\r\n***2,4\r\n***1,2,x\r\n");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].line, 1u);
    EXPECT_EQ(notes[0].reason, kButtonsAlone);
    EXPECT_TRUE(notes[0].remark);
    EXPECT_EQ(notes[1].line, 4u);
    EXPECT_TRUE(notes[1].remark);
    // With a reason of its own the line is not used whole.
    EXPECT_EQ(notes[2].line, 5u);
    EXPECT_EQ(notes[2].reason, "\"x\" is no number, so \"x\" is ignored; "s + kButtonsAlone);
    EXPECT_FALSE(notes[2].remark);
    ASSERT_EQ(sheet.macros.size(), 4u);
    // A trigger has five slots, and those without a code hold 0.
    EXPECT_EQ(sheet.macros[0].keys, (worksheet::TriggerKeys{1, 0, 0, 0, 0}));
    EXPECT_EQ(sheet.macros[0].events.size(), 1u);
}

// play=held is refused, with a note at the trigger line, to a macro that
// sends a key of its own trigger: known only once its events are read.
TEST_F(WorksheetNotes, PlayWhileHeldIsTakenOrRefusedByTheMacrosEvents) {
    // The first macro sends 65, which is not in its trigger 16,116, so it may play while held. The
    // second sends 16 from its trigger 16,117. As ***300 creates no macro, 117,1 goes to the
    // second one too, yet the refusal is noted once.
    const auto notes = Notes("***16,116;play=held\r\n65,1\r\n***16,117; play = held \r\n"
                             "16,1\r\n16,0\r\n***300\r\n117,1\r\n");
    ASSERT_EQ(sheet.macros.size(), 2u);
    EXPECT_TRUE(sheet.macros[0].playWhileHeld);
    EXPECT_FALSE(sheet.macros[1].playWhileHeld);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].line, 3u);
    EXPECT_EQ(notes[0].reason, "play=held is refused: the macro sends a key of its own trigger, "
                               "whose release would stop it, so it plays by its repeat count");
    EXPECT_EQ(notes[1].line, 6u); // ***300, whose event goes to the macro before it
}

struct HotkeyCase {
    // Becomes part of the test's name, so it must be made of letters, digits and underscores.
    const char* name;
    std::string bytes;
    std::size_t line; // of the note; 0: none
    // Without the ending about Load, which the test adds itself.
    std::string reason;
};

class WorksheetHotkeys : public WorksheetNotes,
                         public ::testing::WithParamInterface<HotkeyCase> {};

// The pairs that Load refuses are noted at the line that made them, and
// KeepUsableHotkeys, which loopdeck-ws applies, keeps the hotkeys from before.
TEST_P(WorksheetHotkeys, APairLoadWouldNotTakeIsNotedAndNotKept) {
    const HotkeyCase& c = GetParam();
    std::vector<LineNote> notes = Notes(c.bytes);
    // A case with two setup key lines, such as *145 and then *20, also gets a note about the
    // overridden line. It is taken out so that the count below is about the pair alone.
    std::erase_if(notes, [](const LineNote& n) { return n.reason.find("overrides") != n.reason.npos; });
    // Copied before KeepUsableHotkeys works on the sheet in place, to show that a usable pair is
    // left as it was read.
    const Sheet read = sheet;
    const auto problem = worksheet::KeepUsableHotkeys(sheet, 144, 145);
    if (c.line == 0) {
        EXPECT_THAT(notes, IsEmpty());
        EXPECT_EQ(problem, worksheet::HotkeyProblem::None);
        EXPECT_EQ(sheet, read);
        return;
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].line, c.line);
    EXPECT_EQ(notes[0].reason, c.reason + "; Load takes neither hotkey of this worksheet");
    EXPECT_FALSE(notes[0].remark);
    EXPECT_NE(problem, worksheet::HotkeyProblem::None);
    // Both keys go back, even if one of them was fine: after *20, **1, *30 the setup key 30 is
    // given up together with the clean key 1.
    EXPECT_EQ(sheet.setupKey, 144);
    EXPECT_EQ(sheet.cleanKey, 145);
}

INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetHotkeys,
    ::testing::Values(
        HotkeyCase{"SetupOnTheLeftButton", "*1\r\n", 1,
                   "the setup key 1 is the left mouse button, which would act at every click"},
        HotkeyCase{"CleanOnTheLeftButton", "*20\r\n**1\r\n*30\r\n", 2,
                   "the clean key 1 is the left mouse button, which would act at every click"},
        HotkeyCase{"BothTheSame", "*145\r\n**145\r\n", 2,
                   "the setup key and the clean key are both 145, so every recording would be "
                   "thrown away"},
        HotkeyCase{"BothTheSameCleanLast", "**20\r\n*20\r\n", 2,
                   "the setup key and the clean key are both 20, so every recording would be "
                   "thrown away"},
        HotkeyCase{"TheSameAsTheKeyBeforeTheLoad", "// x\r\n**144\r\n", 2,
                   "the setup key and the clean key are both 144, so every recording would be "
                   "thrown away"},
        HotkeyCase{"BothOnTheLeftButton", "*1\r\n**1\r\n", 2,
                   "the setup key and the clean key are both 1, so every recording would be "
                   "thrown away"},
        HotkeyCase{"AnUsablePair", "*2\r\n**4\r\n", 0, ""},
        HotkeyCase{"AnOverriddenBadLineDoesNotCount", "*145\r\n*20\r\n", 0, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// A sheet read without the hotkeys in use (0: the file has no line of the
// kind) is judged with the hotkeys from before, as Load judges it.
TEST(WorksheetHotkeyRule, KeepsTheHotkeysFromBeforeWhenThePairWouldBeUnusable) {
    Sheet sheet;
    sheet.setupKey = 145;
    // The clean key is 0 here, so the earlier 145 is compared in its place and equals the new
    // setup key. On a refusal both fields are filled, also the one that was 0.
    EXPECT_EQ(worksheet::KeepUsableHotkeys(sheet, 144, 145), worksheet::HotkeyProblem::SameKey);
    EXPECT_EQ(sheet.setupKey, 144);
    EXPECT_EQ(sheet.cleanKey, 145);
    sheet = Sheet{};
    sheet.cleanKey = 20;
    // The clean key 20 is compared with the earlier setup key 144 and is usable. The sheet then
    // stays as read: setupKey remains 0 and is not filled with 144.
    EXPECT_EQ(worksheet::KeepUsableHotkeys(sheet, 144, 145), worksheet::HotkeyProblem::None);
    EXPECT_EQ(sheet.setupKey, 0);
    EXPECT_EQ(sheet.cleanKey, 20);
}

} // namespace
} // namespace loopdeck::testing
