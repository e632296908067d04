// Reading worksheets: line kinds, line ends, the load target, and many
// spellings of the same content.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/engine_test_access.h"
#include "tests/support/fake_platform.h"
#include "tests/support/reference_reader.h"
#include "tests/support/worksheet_helpers.h"
#include "worksheet/line_reader.h"
#include "worksheet/worksheet.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::string_literals;
using worksheet::LoadFromBytes;

// Shared ground for the fixtures below. Every reading begins with a copy of `start`, so a test
// that wants other hotkeys sets them in `start` before it calls Read. One call to Read compares
// five readings of the same bytes: whole, by the plain reference reader, and streamed in three
// block sizes.
class WorksheetReader : public ::testing::Test {
protected:
    // Reads `bytes` as Load does, and checks on the way that lines read as
    // they stream, across block edges of every size, mean the same.
    Sheet Read(const std::string& bytes) {
        // The target is filled with the old hotkeys first, since a key line without a valid code
        // leaves the code that is already there.
        Sheet whole = start;
        LoadFromBytes(bytes, whole);
        // A mismatch here and below does not stop the test, so one run shows which of the readings
        // differ.
        EXPECT_EQ(reference::Read(bytes, start), whole) << "the plain reader reads otherwise";
        // In blocks of 1 byte every CR LF pair, every number and every multi-byte character is cut
        // by an edge; 7 and 16 put the edges at changing places within the lines.
        for (std::size_t blockSize : {16u, 7u, 1u}) {
            // A new copy for each block size, so that no reading builds on hotkeys or macros left
            // by the one before.
            Sheet streaming = start;
            worksheet::CMemorySource source(bytes);
            worksheet::ReadOptions options;
            options.blockSize = blockSize;
            options.lineLimit = 0; // every line with content streams
            EXPECT_TRUE(worksheet::ReadWorksheet(source, streaming, nullptr, options).ok);
            EXPECT_EQ(streaming, whole) << "streamed in blocks of " << blockSize;
        }
        return whole;
    }

    // The hotkeys from before the Load, which a file without valid key lines keeps.
    Sheet start = StartingSheet();
    // Declared before the engine, which is constructed with a reference to it: members are built
    // in this order and destroyed in reverse, so the platform outlives the engine.
    FakePlatform fake;
    CMacroEngine engine{fake};
};

// --- the same content, spelled in many ways ------------------------------

struct Spelling {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // characters that googletest accepts there: letters and digits, no blanks or dashes.
    const char* name;
    // A std::string and not a C string, because one spelling has NUL characters in the middle that
    // must reach the reader.
    std::string bytes;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one that WorksheetReader has.
class WorksheetSpellings : public WorksheetReader,
                           public ::testing::WithParamInterface<Spelling> {};

// The one sheet that every spelling must give. A change here has to be made in kPlain and in each
// hand-written spelling too. The x of -20 keeps a sign in play, and the two events of the first
// macro leave room for other lines between them.
Sheet SpelledSheet() {
    return {20,
            21,
            {{{17, 112, 0, 0, 0}, {Event(65, 1, 400, 300, 120), Event(65, 0, 400, 300, 500)}},
             {{113, 0, 0, 0, 0}, {Event(1, 1, -20, 300, 80)}}}};
}

// The spellings are never compared with one another, only with SpelledSheet; Read adds the
// comparison of block sizes and of the two readers.
TEST_P(WorksheetSpellings, ReadAsTheSameSheet) {
    EXPECT_EQ(Read(GetParam().bytes), SpelledSheet());
}

// Puts `end` after each line, the last included, so a file without a final line end or with mixed
// ones has to be written out by hand.
std::string Lines(const std::vector<std::string>& lines, const std::string& end) {
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + end;
    return bytes;
}

// The plainest spelling, held without line ends so that Lines can close the same content with each
// of the four kinds.
const std::vector<std::string> kPlain = {
    "*20", "**21", "***17,112", "65,1,400,300,120", "65,0,400,300,500", "***113", "1,1,-20,300,80"};

// Lines that carry no valid code change nothing and close nothing. In KeyLinesEarlierOverridden
// "*0" and "*256" set no hotkey, "*20" replaces the 1 from "*1", and the release after "**abc"
// still joins the open macro. In IgnoredLinesBetweenEventLines the first events come before any
// macro is open, and "***0,17", "***300" and "***x" leave the macro of 17 and 112 open for the
// release that follows. The `s` after the last piece of NulHidesTheRestOfALine covers the whole
// joined literal; without it the string would end at the first NUL, after "*20".
INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetSpellings,
    ::testing::Values(
        Spelling{"CrLf", Lines(kPlain, "\r\n")}, Spelling{"LfCr", Lines(kPlain, "\n\r")},
        Spelling{"LfAlone", Lines(kPlain, "\n")}, Spelling{"CrAlone", Lines(kPlain, "\r")},
        Spelling{"NoFinalLineEnd", "*20\r\n**21\r\n***17,112\r\n65,1,400,300,120\r\n"
                                   "65,0,400,300,500\r\n***113\r\n1,1,-20,300,80"},
        Spelling{"MixedLineEnds", "*20\n**21\r***17,112\r\n65,1,400,300,120\n\r"
                                  "65,0,400,300,500\n***113\r1,1,-20,300,80\r\n"},
        Spelling{"BlanksAndTabsAroundLines",
                 " \t*20\t\r\n**21  \r\n\t***17,112 \r\n   65,1,400,300,120\t\t\r\n"
                 "65,0,400,300,500 \r\n ***113\r\n\t1,1,-20,300,80\r\n"},
        Spelling{"CommentsAndBlankLinesAnywhere",
                 "// my macros\r\n\r\n*20\r\n//*99\r\n**21\r\n\r\n***17,112\r\n"
                 "65,1,400,300,120\r\n// between two events\r\n  \t \r\n65,0,400,300,500\r\n"
                 "***113\r\n1,1,-20,300,80\r\n//"},
        Spelling{"SignsZerosAndSpacing",
                 "*+20\r\n** 0021\r\n***17 112\r\n+65, +1, +400 ,300,  120\r\n"
                 "65\t0\t400\t300\t500\r\n***,113\r\n001,1,-20,+300,80\r\n"},
        Spelling{"SeparatorRunsInTriggers",
                 "*20\r\n**21\r\n***,,17 ,\t,112,\r\n65,1,400,300,120\r\n65,0,400,300,500\r\n"
                 "***\t113\t\r\n1,1,-20,300,80\r\n"},
        Spelling{"JunkAfterTheLastField",
                 "*20 is Caps\r\n**21;\r\n***17,112,0,77\r\n65,1,400,300,120,9,9\r\n"
                 "65,0,400,300,500 ms\r\n***113,x\r\n1,1,-20,300,80//\r\n"},
        Spelling{"KeyLinesEarlierOverridden",
                 "*1\r\n*0\r\n**2\r\n*20\r\n**21\r\n***17,112\r\n65,1,400,300,120\r\n"
                 "*256\r\n**abc\r\n65,0,400,300,500\r\n***113\r\n1,1,-20,300,80\r\n"},
        Spelling{"KeyLinesBetweenEventLines",
                 "***17,112\r\n65,1,400,300,120\r\n*20\r\n**21\r\n65,0,400,300,500\r\n"
                 "***113\r\n1,1,-20,300,80\r\n"},
        Spelling{"IgnoredLinesBetweenEventLines",
                 "65,1,1,1,1\r\n***\r\n66,1,1,1,1\r\n*20\r\n**21\r\n***17,112\r\n"
                 "65,1,400,300,120\r\n***0,17\r\n***300\r\n***x\r\n0,3,5,5,5\r\n256,1,5,5,5\r\n"
                 "x\r\n65,0,400,300,500\r\n***113\r\n1,1,-20,300,80\r\n"},
        Spelling{"NulHidesTheRestOfALine", "*20\0"
                                           "9\r\n**21\r\n***17,112\0,7\r\n65,1,400,300,120\r\n"
                                           "65,0,400,300,500\0,7,7\r\n***113\r\n\0"
                                           "65,1\r\n"
                                           "1,1,-20,300,80\r\n"s}),
    [](const ::testing::TestParamInfo<Spelling>& p) { return p.param.name; });

// --- trigger lines ----------------------------------------------------------------

struct TriggerCase {
    // Written without a line end, which the test adds. A C string is enough as no case here holds
    // a NUL.
    const char* line;
    KeySlots keys; // all 0: no macro
};

class WorksheetTriggerLines : public WorksheetReader,
                              public ::testing::WithParamInterface<TriggerCase> {};

// The "65,1" line after the trigger line shows whether a macro was opened: its event must be in
// the new macro, or nowhere if the line gave no code.
TEST_P(WorksheetTriggerLines, TakeCodesUntilTheFirstThatIsNoKeyCode) {
    const TriggerCase& c = GetParam();
    const Sheet sheet = Read(std::string(c.line) + "\r\n65,1\r\n");
    if (c.keys == KeySlots{}) {
        EXPECT_THAT(sheet.macros, IsEmpty());
    } else {
        // Fatal, unlike the checks after it, because they index the first macro.
        ASSERT_EQ(sheet.macros.size(), 1u);
        EXPECT_EQ(sheet.macros[0].keys, c.keys);
        EXPECT_THAT(sheet.macros[0].events, ElementsAre(Event(65, 1, 0, 0, 0)));
    }
}

// Separators may lead, repeat and mix, but the first field that is no code from 1 to 255 ends the
// list: "***17,0,65" gives 17 alone, and "***0,17" gives nothing at all. A sixth code finds no
// slot and is dropped. Equal codes are both kept. Negative numbers wrap modulo 2^32 before the
// range is checked, so -4294967295 becomes 1, a key code, while -1 becomes 4294967295, which is
// none. In "****17" the fourth star stands where a digit should, so no code is read.
INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetTriggerLines,
    ::testing::Values(TriggerCase{"***17,112", {17, 112}}, TriggerCase{"***,113", {113}},
                      TriggerCase{"***,17,65", {17, 65}}, TriggerCase{"***17 65", {17, 65}},
                      TriggerCase{"***17,,65", {17, 65}}, TriggerCase{"***17,x,65", {17}},
                      TriggerCase{"***17,0,65", {17}}, TriggerCase{"***17,256,65", {17}},
                      TriggerCase{"***1,2,3,4,5,6", {1, 2, 3, 4, 5}},
                      TriggerCase{"***17,17", {17, 17}}, TriggerCase{"*** +255", {255}},
                      TriggerCase{"***-4294967295", {1}}, TriggerCase{"***", {}},
                      TriggerCase{"***0,17", {}}, TriggerCase{"***300", {}},
                      TriggerCase{"***x", {}}, TriggerCase{"***-1", {}},
                      TriggerCase{"****17", {}}));

// --- the attributes of trigger lines ------------------------------------------------

struct AttributeCase {
    // A std::string, as some cases are put together from repeated pieces and one holds a NUL.
    std::string line;
    KeySlots keys;
    std::string name;
    // 0 is what the macro has when no valid repeat was given, so a case that leaves this out
    // expects the line's repeat to be absent or refused.
    std::uint32_t repeat = 0;
    // Likewise 100 is the speed without a valid attribute. A case expecting 100 can not tell a
    // refused value from a missing one, so the refused values in the table are all other than 100.
    std::uint32_t speed = 100;
};

class WorksheetAttributes : public WorksheetReader,
                            public ::testing::WithParamInterface<AttributeCase> {};

// An invalid attribute costs only itself: the codes, the other attributes and the event on the
// next line must all arrive regardless.
TEST_P(WorksheetAttributes, TakeEveryValidValueAndIgnoreTheRest) {
    const AttributeCase& c = GetParam();
    const Sheet sheet = Read(c.line + "\r\n65,1\r\n");
    SheetMacro expected = WithAttributes(c.keys, c.name, c.repeat, c.speed);
    // The event of the line that was added after the trigger line; it shows that the macro is open
    // whatever its attributes were.
    expected.events = {Event(65, 1, 0, 0, 0)};
    EXPECT_THAT(sheet.macros, ElementsAre(expected));
}

// The longest name that is accepted. With one more character the name is refused as a whole and
// not cut to fit, so the macro stays nameless.
const std::string k64Chars(64, 'n');
// Used with a two-byte character to show that the name's limit counts characters: 64 of them are
// 128 bytes and pass, 65 do not.
std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// In "***17;65" the 65 stands after the first semicolon, so it is an attribute without "=" and no
// second key. Attribute numbers are stricter than key codes: "+3" is refused here, although "***
// +255" is a good trigger. Blanks at the ends of a name are cut off but those inside stay, so "two
// words" keeps both spaces, while a tab inside makes the whole name invalid. A NUL ends the line,
// which is why "ab\0cd" gives the valid name "ab".
INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetAttributes,
    ::testing::Values(
        AttributeCase{"***17,112;name=Fill the form;repeat=3;speed=150", {17, 112}, "Fill the form",
                      3, 150},
        // The codes come from the text before the first ";" alone.
        AttributeCase{"***17,x;name=a", {17}, "a"}, AttributeCase{"***17 65 ;speed=200", {17, 65}, "", 0, 200},
        AttributeCase{"***17;65", {17}, ""},
        AttributeCase{"***1,2,3,4,5,6;repeat=2", {1, 2, 3, 4, 5}, "", 2},
        // Keys and values: blanks around them do not count, "=" may stand in
        // a value, keys are case-sensitive, unknown keys are ignored.
        AttributeCase{"***17; \tname =  two  words\t ;\trepeat= 4 ", {17}, "two  words", 4},
        AttributeCase{"***17;name=a=b;;", {17}, "a=b"},
        AttributeCase{"***17;Name=a;REPEAT=3;colour=red;=5;speed", {17}, ""},
        // Numbers: decimal digits only, in range.
        AttributeCase{"***17;repeat=1000000;speed=10", {17}, "", 1000000, 10},
        AttributeCase{"***17;repeat=1000001;speed=9", {17}, ""},
        AttributeCase{"***17;repeat=0;speed=1000", {17}, "", 0, 1000},
        AttributeCase{"***17;repeat=0007;speed=1001", {17}, "", 7},
        AttributeCase{"***17;repeat=99999999999999999999;speed=0", {17}, ""},
        // Past 2^32 a value stays out of range: wrapped, these would read 1 and 50.
        AttributeCase{"***17;repeat=4294967297;speed=4294967346", {17}, ""},
        AttributeCase{"***17;repeat=+3;speed=-50", {17}, ""},
        AttributeCase{"***17;repeat=3x;speed=1 50", {17}, ""},
        AttributeCase{"***17;repeat=;speed= ", {17}, ""},
        // Names: 1 to 64 characters of UTF-8 without control characters.
        AttributeCase{"***17;name=" + k64Chars, {17}, k64Chars},
        AttributeCase{"***17;name=" + k64Chars + "n", {17}, ""},
        AttributeCase{"***17;name=" + Repeated("\xC3\xA9", 64), {17}, Repeated("\xC3\xA9", 64)},
        AttributeCase{"***17;name=" + Repeated("\xC3\xA9", 65), {17}, ""},
        AttributeCase{"***17;name=\xF0\x9F\x98\x80 \xE2\x82\xAC", {17}, "\xF0\x9F\x98\x80 \xE2\x82\xAC"},
        AttributeCase{"***17;name=caf\xC3", {17}, ""},
        AttributeCase{"***17;name=\xC0\xAF", {17}, ""},     // an overlong "/"
        AttributeCase{"***17;name=\xED\xA0\x80", {17}, ""}, // a surrogate
        AttributeCase{"***17;name=a\tb", {17}, ""},
        AttributeCase{"***17;name=a\xC2\x85", {17}, ""}, // a C1 control
        AttributeCase{"***17;name=a\x7F", {17}, ""},
        AttributeCase{"***17;name=", {17}, ""},
        AttributeCase{"***17;name=ab\0cd"s, {17}, "ab"},
        // Twice: the last valid value wins.
        AttributeCase{"***17;name=a;repeat=2;name=b;repeat=x;speed=20;speed=30", {17}, "b", 2, 30},
        AttributeCase{"***17;name=a;name=\xC3", {17}, "a"}));

// Neither "***x" nor "***0" gives a code, so their name, repeat and speed must not fall to the
// macro opened before them. That macro also stays the target: event 66 joins event 65 in it.
TEST_F(WorksheetReader, AttributesOfATriggerLineWithoutACodeGoNowhere) {
    const Sheet sheet = Read("***17;name=first\r\n65,1\r\n***x;name=second;repeat=5\r\n"
                             "***0;speed=20\r\n66,1\r\n");
    SheetMacro expected = WithAttributes({17}, "first");
    expected.events = {Event(65, 1, 0, 0, 0), Event(66, 1, 0, 0, 0)};
    EXPECT_THAT(sheet.macros, ElementsAre(expected));
}

// --- key lines ----------------------------------------------------------------------

struct KeyLineCase {
    // Read as it stands, with no line end added, so a case may hold several lines and the last one
    // ends with the file.
    const char* line;
    // The setup hotkey after reading. 9 means that the line left it alone, because the test starts
    // from 9.
    KeyCode setup;
    // The clean hotkey after reading; 8 is its untouched value.
    KeyCode clean;
};

class WorksheetKeyLines : public WorksheetReader,
                          public ::testing::WithParamInterface<KeyLineCase> {};

// The hotkeys have to be changed before Read, which copies `start` for each of its readings. No
// key line may open a macro, whether its code is valid or not.
TEST_P(WorksheetKeyLines, SetAHotkeyOnlyWithAValidCode) {
    // Keys other than the defaults, so that "unchanged" and "set to 144" differ.
    start.setupKey = 9;
    start.cleanKey = 8;
    const Sheet sheet = Read(GetParam().line);
    EXPECT_EQ(sheet.setupKey, GetParam().setup);
    EXPECT_EQ(sheet.cleanKey, GetParam().clean);
    EXPECT_THAT(sheet.macros, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetKeyLines,
    ::testing::Values(
        KeyLineCase{"* 144", 144, 8}, KeyLineCase{"*+144", 144, 8}, KeyLineCase{"*0144", 144, 8},
        KeyLineCase{"*144 junk", 144, 8}, KeyLineCase{"*\t144", 144, 8}, KeyLineCase{"*0", 9, 8},
        KeyLineCase{"*256", 9, 8}, KeyLineCase{"*abc", 9, 8}, KeyLineCase{"*-1", 9, 8},
        KeyLineCase{"*,144", 9, 8}, KeyLineCase{"*", 9, 8}, KeyLineCase{"** 145", 9, 145},
        KeyLineCase{"**,145", 9, 8}, KeyLineCase{"**", 9, 8}, KeyLineCase{"**20", 9, 20},
        KeyLineCase{"*20", 20, 8}, KeyLineCase{"*//", 9, 8}, KeyLineCase{"//*20", 9, 8},
        KeyLineCase{"*-4294967041", 255, 8}, KeyLineCase{"*20\r\n*30\r\n*0\r\n**5\r\n**x", 30, 5}));

// --- event lines ------------------------------------------------------------------

struct EventCase {
    std::string line;
    // Empty when the line is to be ignored.
    std::vector<MACROEVENT> events;
};

class WorksheetEventLines : public WorksheetReader,
                            public ::testing::WithParamInterface<EventCase> {};

// The trigger line before it gives the event a macro to go to. That macro must be there even when
// the line under test is ignored, which tells an ignored line from one that upset the macro.
TEST_P(WorksheetEventLines, ReadFieldsByTheNumberRules) {
    const Sheet sheet = Read("***17\r\n" + GetParam().line + "\r\n");
    ASSERT_EQ(sheet.macros.size(), 1u);
    EXPECT_EQ(sheet.macros[0].events, GetParam().events);
}

// A run of separators counts as one, so "65,,1,100,200" has no empty field. A field without digits
// stops the reading where it stands: in "65,x,5,5,5" everything after the key code is 0, the fives
// included. Any direction other than 0 is a press. The delay is unsigned, so -5 becomes 4294967296
// - 5 = 4294967291, while x and y stop at the ends of the int32 range. The last literal is in two
// pieces because "\065" would be a single octal escape, the character "5", and not a NUL before
// "65".
INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetEventLines,
    ::testing::Values(
        EventCase{"65", {Event(65, 0, 0, 0, 0)}}, EventCase{"65,1", {Event(65, 1, 0, 0, 0)}},
        EventCase{"65,,1,100,200", {Event(65, 1, 100, 200, 0)}},
        EventCase{"65,x,5,5,5", {Event(65, 0, 0, 0, 0)}},
        EventCase{"65,1,7,x,5", {Event(65, 1, 7, 0, 0)}},
        EventCase{"65,7", {Event(65, 1, 0, 0, 0)}}, EventCase{"65,-1", {Event(65, 1, 0, 0, 0)}},
        EventCase{"65,1,0,0,-5", {Event(65, 1, 0, 0, 4294967291u)}},
        EventCase{"65,1,0,0,4294967296", {Event(65, 1, 0, 0, 4294967295u)}},
        EventCase{"65,0,3000000000,-3000000000", {Event(65, 0, INT32_MAX, INT32_MIN, 0)}},
        EventCase{"255,1,-2147483648,2147483647,4294967295",
                  {Event(255, 1, INT32_MIN, INT32_MAX, 4294967295u)}},
        EventCase{"65 1\t2 , 3,,,4", {Event(65, 1, 2, 3, 4)}},
        EventCase{"65,1,2,3,4,5,6", {Event(65, 1, 2, 3, 4)}},
        EventCase{"\v65,\f1", {Event(65, 1, 0, 0, 0)}},
        EventCase{"-4294967295,1", {Event(1, 1, 0, 0, 0)}},
        EventCase{"66,1,2\0,3,4"s, {Event(66, 1, 2, 0, 0)}}, EventCase{"0,3,5,5,5", {}},
        EventCase{"256,1,5,5,5", {}}, EventCase{",65,1", {}}, EventCase{"x65", {}},
        EventCase{"", {}},
        EventCase{"\0"
                  "65"s,
                  {}}));

// --- event lines as Save writes them ------------------------------------------------
//
// Plain event lines ("65,1,400,-300,120" and a line end) are taken straight
// from the reader's block when a whole window of bytes follows them; every
// other line is read the full way. Both ways must give the same events, at
// every edge of what counts as plain. The notes turn the shortcut off, so
// reading with notes is a second opinion besides the plain reference reader.

class WorksheetPlainEventLines : public WorksheetReader,
                                 public ::testing::WithParamInterface<EventCase> {
protected:
    // Adds a reading with notes to those that Read makes, from the same `start`, and returns the
    // one without. A fault in the shortcut alone shows up as a difference between the two.
    Sheet ReadBothWays(const std::string& bytes) {
        const Sheet plain = Read(bytes);
        Sheet noted = start;
        // Passed only for its effect on how lines are read; what the notes say is not looked at
        // here.
        std::vector<worksheet::LineNote> notes;
        LoadFromBytes(bytes, noted, &notes);
        EXPECT_EQ(noted, plain) << "read otherwise with notes";
        return plain;
    }
};

TEST_P(WorksheetPlainEventLines, ReadAsTheFullRulesReadThem) {
    // The line under test stands between two plain lines, with a window's
    // worth of bytes after it, so that it is at the shortcut's mercy.
    const std::string bytes = "***17\r\n1,1,1,1,1\r\n" + GetParam().line +
                              "2,0,2,2,2\r\n// a comment as long as a window\r\n";
    // The neighbours are part of the expectation. If the line under test were taken one byte too
    // short or too long, its line end would be paired wrongly or the event of key 2 after it would
    // be lost or damaged.
    std::vector<MACROEVENT> events{Event(1, 1, 1, 1, 1)};
    events.insert(events.end(), GetParam().events.begin(), GetParam().events.end());
    events.push_back(Event(2, 0, 2, 2, 2));
    const Sheet sheet = ReadBothWays(bytes);
    ASSERT_EQ(sheet.macros.size(), 1u);
    EXPECT_EQ(sheet.macros[0].events, events);
}

// Each line brings its own line end, and some bring a second line. In "\r\r66" the second CR
// closes an empty line, as two equal characters are no pair. A second "-" leaves x without digits,
// so "--2,3,4" gives zeros for x, y and the delay. "-65" wraps to 4294967231, which is no key
// code. The three lines with 1920 and 1080 are 23, 24 and 25 characters long before the line end,
// so that their last number ends one byte further each time.
INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetPlainEventLines,
    ::testing::Values(
        // Every line end, and the lines they make.
        EventCase{"65,1,400,300,120\r\n", {Event(65, 1, 400, 300, 120)}},
        EventCase{"65,1,400,300,120\n\r", {Event(65, 1, 400, 300, 120)}},
        EventCase{"65,1,400,300,120\n", {Event(65, 1, 400, 300, 120)}},
        EventCase{"65,1,400,300,120\r", {Event(65, 1, 400, 300, 120)}},
        EventCase{"65,1,400,300,120\r\r66,0,1,2,3\n\n", {Event(65, 1, 400, 300, 120), Event(66, 0, 1, 2, 3)}},
        EventCase{"65,1,400,300,120\r\n\r66,0,1,2,3\r\n", {Event(65, 1, 400, 300, 120), Event(66, 0, 1, 2, 3)}},
        // Signs: "-" before x and y is plain; anywhere else, and "+", is not.
        EventCase{"65,1,-400,-300,120\r\n", {Event(65, 1, -400, -300, 120)}},
        EventCase{"65,0,-0,-0,0\r\n", {Event(65, 0, 0, 0, 0)}},
        EventCase{"65,-1,2,3,4\r\n", {Event(65, 1, 2, 3, 4)}},
        EventCase{"65,1,2,3,-4\r\n", {Event(65, 1, 2, 3, 4294967292u)}},
        EventCase{"65,+1,+2,3,4\r\n", {Event(65, 1, 2, 3, 4)}},
        EventCase{"65,1,--2,3,4\r\n", {Event(65, 1, 0, 0, 0)}},
        EventCase{"-65,1,2,3,4\r\n", {}},
        // Digits: up to eight are plain, leading zeros included; more, or a
        // number that reaches the window's end, are read the full way.
        EventCase{"065,01,0400,0300,0120\r\n", {Event(65, 1, 400, 300, 120)}},
        EventCase{"00000255,1,2,3,4\r\n", {Event(255, 1, 2, 3, 4)}},
        EventCase{"000000255,1,2,3,4\r\n", {Event(255, 1, 2, 3, 4)}},
        EventCase{"1,1,12345678,2,3\r\n", {Event(1, 1, 12345678, 2, 3)}},
        EventCase{"1,1,123456789,2,3\r\n", {Event(1, 1, 123456789, 2, 3)}},
        EventCase{"1,1,2,3,4294967296\r\n", {Event(1, 1, 2, 3, 4294967295u)}},
        EventCase{"1,1,-2147483649,2,3\r\n", {Event(1, 1, INT32_MIN, 2, 3)}},
        EventCase{"65,1,1920,1080,12345678\r\n", {Event(65, 1, 1920, 1080, 12345678)}},
        EventCase{"65,1,-1920,1080,12345678\r\n", {Event(65, 1, -1920, 1080, 12345678)}},
        EventCase{"65,1,-1920,-1080,12345678\r\n", {Event(65, 1, -1920, -1080, 12345678)}},
        // Key codes and directions.
        EventCase{"0,3,2,3,4\r\n", {}}, EventCase{"256,1,2,3,4\r\n", {}},
        // A move line is plain too; a wheel line, with its sixth field, is not.
        EventCase{"0,0,-2,3,0\r\n", {MoveEvent(-2, 3, 0)}},
        EventCase{"0,2,2,3,0,-7\r\n", {WheelEvent(worksheet::kWheelHorizontal, 2, 3, 0, -7)}},
        EventCase{"65,2,3,4,5\r\n", {Event(65, 1, 3, 4, 5)}},
        // What follows the fifth number, and fields that are not there.
        EventCase{"65,1,2,3,4,5\r\n", {Event(65, 1, 2, 3, 4)}},
        EventCase{"65,1,2,3,4 \r\n", {Event(65, 1, 2, 3, 4)}},
        EventCase{"65,1,2,3,4x\r\n", {Event(65, 1, 2, 3, 4)}},
        EventCase{"65,1,2,3,4\0,9\r\n"s, {Event(65, 1, 2, 3, 4)}},
        EventCase{"65,1,2\0,3,4\r\n"s, {Event(65, 1, 2, 0, 0)}},
        EventCase{"65,1,2,3\r\n", {Event(65, 1, 2, 3, 0)}},
        EventCase{"65,1,2,,3,4\r\n", {Event(65, 1, 2, 3, 4)}},
        EventCase{"65, 1,2,3,4\r\n", {Event(65, 1, 2, 3, 4)}},
        EventCase{" 65,1,2,3,4\r\n", {Event(65, 1, 2, 3, 4)}},
        EventCase{"65,1,2,3,\r\n", {Event(65, 1, 2, 3, 0)}},
        EventCase{"// 65,1,2,3,4\r\n", {}}));

// Plain lines need an open macro however they are read. The first two come at the start of the
// file and the third after a key line, which sets its hotkey but opens nothing. The closing
// comment line gives event 4 enough bytes behind it to count as plain.
TEST_F(WorksheetPlainEventLines, BeforeAnyMacroAreIgnored) {
    const Sheet sheet = ReadBothWays("1,1,1,1,1\r\n2,1,2,2,2\r\n*20\r\n3,1,3,3,3\r\n***17\r\n"
                                     "4,1,4,4,4\r\n// a comment as long as a window\r\n");
    EXPECT_EQ(sheet.macros, (std::vector<SheetMacro>{{{17}, {Event(4, 1, 4, 4, 4)}}}));
    EXPECT_EQ(sheet.setupKey, 20);
}

// The last line ends with the file, with no line end and nothing behind it, so the end of the
// bytes is covered along with the edges between blocks.
TEST_F(WorksheetPlainEventLines, ReadTheSameAcrossEveryBlockEdge) {
    // Plain and other lines, each kind of line end, so that the shortcut
    // stops, and starts again, at every position of a block.
    const std::string bytes = "*20\r\n***17,18\r\n65,1,400,300,120\r\n65,0,-400,-300,0\n\r"
                              "66,1,1,1,1\r67,0,2,2,2\n// note\r\n68,1,3,3,3\r\r"
                              "69,1,1920,1080,12345678\r\n70,1,4,4,4,extra\r\n"
                              "***19\r\n71,0,5,5,5\r\n72,1,-6,-6,6\r\n73,0,7,7,7";
    const Sheet whole = ReadBothWays(bytes);
    // Fixed counts, so that readings which all lose the same event do not pass by agreeing. The
    // first macro has key 65 twice and 66 to 70 once each, seven events; the second has 71 to 73.
    ASSERT_EQ(whole.macros.size(), 2u);
    EXPECT_EQ(whole.macros[0].events.size(), 7u);
    EXPECT_EQ(whole.macros[1].events.size(), 3u);
    // Each step of one byte shifts the later edges further along the text. The line limit keeps
    // its default here, whereas Read sets it to 0 and makes every line stream.
    for (std::size_t blockSize = 20; blockSize <= 70; ++blockSize) {
        Sheet sheet = start;
        worksheet::CMemorySource source(bytes);
        worksheet::ReadOptions options;
        options.blockSize = blockSize;
        EXPECT_TRUE(worksheet::ReadWorksheet(source, sheet, nullptr, options).ok);
        EXPECT_EQ(sheet, whole) << "in blocks of " << blockSize;
    }
}

// --- the load target ----------------------------------------------------------------

TEST_F(WorksheetReader, EventLinesWithoutAMacroAreIgnored) {
    // A key line is no target for events either: 66 after "*20" is dropped just as 65 before it
    // is.
    EXPECT_THAT(Read("65,1,1,1,1\r\n*20\r\n66,0\r\n").macros, IsEmpty());
    // "***x" opens no macro, so only the event after "***17" is kept.
    EXPECT_EQ(Read("65,1\r\n***x\r\n***17\r\n66,1\r\n").macros,
              (std::vector<SheetMacro>{{{17}, {Event(66, 1, 0, 0, 0)}}}));
}

// A second "***17" opens a macro of its own and does not add to the first, and "***18" stays in
// the list although no event follows it. Order and duplicates must both survive the reading.
TEST_F(WorksheetReader, MacrosKeepFileOrderIncludingEqualTriggersAndEmptyMacros) {
    const Sheet sheet = Read("***17\r\n65,1\r\n***18\r\n***17\r\n66,1\r\n67,0\r\n");
    EXPECT_EQ(sheet.macros,
              (std::vector<SheetMacro>{{{17}, {Event(65, 1, 0, 0, 0)}},
                                       {{18}, {}},
                                       {{17}, {Event(66, 1, 0, 0, 0), Event(67, 0, 0, 0, 0)}}}));
}

// An empty file is a valid one: it reads without error and gives no macros. In the second file the
// clean hotkey alone changes, and the setup hotkey keeps the 30 it had before.
TEST_F(WorksheetReader, FilesWithoutMacrosLeaveNoneAndKeepTheHotkeys) {
    start.setupKey = 30;
    EXPECT_EQ(Read(""), (Sheet{30, 145, {}}));
    EXPECT_EQ(Read("// nothing\r\n**40\r\n\r\n"), (Sheet{30, 40, {}}));
}

// Puts the engine by hand into the middle of a playback, with a current macro, key 65 held down
// and the play timer running, and then imports a worksheet. Reading fills only the sheet; the
// engine changes at ImportWorksheet.
TEST_F(WorksheetReader, LoadingWhilePlayingStopsThePlaybackAndReplacesEveryMacro) {
    Fill(engine, {144, 145, {{{18}, {Event(66, 1, 0, 0, 0)}}}});
    // The current macro is owned through this pointer and is separate from the macro of key 18 in
    // the engine's list, so both have to go.
    Inside(engine).m_pCurMacro = std::make_unique<CMacro>(KeySlots{17});
    Inside(engine).m_bPlaying = true;
    Inside(engine).m_pressedKeys = {65};
    fake.StartTimer(TIMER_PLAY, 50);

    Sheet sheet = Read("***19\r\n67,1\r\n");
    EXPECT_EQ(sheet.macros, (std::vector<SheetMacro>{{{19}, {Event(67, 1, 0, 0, 0)}}}));
    engine.ImportWorksheet(std::move(sheet));

    EXPECT_EQ(Snapshot(engine).macros, (std::vector<SheetMacro>{{{19}, {Event(67, 1, 0, 0, 0)}}}));
    EXPECT_EQ(Inside(engine).m_pCurMacro, nullptr);
    EXPECT_FALSE(Inside(engine).m_bPlaying);
    // The key that the playback was holding must be released, or it would stay down for the user
    // with no macro left to let it go.
    EXPECT_THAT(fake.LogOf({"key"}), ElementsAre("key 65 up"));
    // The play timer is gone and the idle timer runs, so no tick of the old playback can follow
    // the import.
    EXPECT_THAT(fake.RunningTimers(), ElementsAre(TIMER_IDLE));
}

// Slack would stay with every macro for as long as it is loaded. A vector that doubles as it grows
// would hold 1024 places for these 1000 events.
TEST_F(WorksheetReader, KeepsNoSlackInTheEventsOfMacrosItHasRead) {
    std::string bytes;
    // Two of the macros end at the next trigger line and the third at the end of the file, so both
    // ways of finishing a macro are covered.
    for (int macro = 0; macro < 3; ++macro) {
        bytes += "***17\r\n";
        for (int i = 0; i < 1000; ++i)
            bytes += "65,1,2,3,4\r\n";
    }
    // Run for its comparisons alone. The capacities are taken from a sheet that LoadFromBytes
    // filled directly, as a copied vector's capacity would say nothing about the one the reader
    // built.
    Read(bytes);
    Sheet sheet = start;
    LoadFromBytes(bytes, sheet);
    for (const SheetMacro& macro : sheet.macros)
        EXPECT_EQ(macro.events.capacity(), macro.events.size());
    // The engine takes the event vectors over as they are.
    std::vector<const MACROEVENT*> read;
    // The addresses have to be noted before the import, since the sheet is moved from and its
    // vectors can no longer be asked afterwards.
    for (const SheetMacro& macro : sheet.macros)
        read.push_back(macro.events.data());
    engine.ImportWorksheet(std::move(sheet));
    // Fatal because the loop below uses the positions in `read` for the engine's macros as well.
    ASSERT_EQ(Inside(engine).m_macros.size(), read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        // The same address before and after means that the vector's buffer itself changed hands; a
        // copy would have a buffer of its own.
        EXPECT_EQ(Inside(engine).m_macros[i]->m_events.data(), read[i]) << "copied, not moved";
        EXPECT_EQ(Inside(engine).m_macros[i]->m_events.capacity(), Inside(engine).m_macros[i]->m_events.size());
    }
}

// --- lines ------------------------------------------------------------------------

// A source that hands out its bytes a few at a time, to put line ends and
// their partners on both sides of a block boundary.
std::vector<std::string> SplitLines(const std::string& bytes, std::size_t blockSize) {
    worksheet::CMemorySource source(bytes);
    worksheet::CLineReader reader(source, blockSize);
    std::vector<std::string> lines;
    std::string line;
    // More decides whether there is another line at all. It must be false after the line end that
    // closes the file, or "A\r\n" would give an empty second line.
    while (reader.More()) {
        // The same string is used for each line, so ReadLine has to replace what it holds; adding
        // to it would turn "A", "B" into "A", "AB".
        worksheet::ReadLine(reader, line);
        lines.push_back(line);
    }
    return lines;
}

struct LineEndCase {
    std::string bytes;
    // Without their line ends. An empty list means no line at all, which differs from one empty
    // line.
    std::vector<std::string> lines;
};

class WorksheetLineEnds : public ::testing::TestWithParam<LineEndCase> {};

// Blocks of 1 byte part every pair, those of 2, 3 and 5 part some of them, and 4096 holds each
// case whole. The result must not depend on which it is.
TEST_P(WorksheetLineEnds, PairCrLfAndLfCrAndEndAtALoneCrOrLf) {
    for (std::size_t blockSize : {1u, 2u, 3u, 5u, 4096u})
        EXPECT_EQ(SplitLines(GetParam().bytes, blockSize), GetParam().lines)
            << "block size " << blockSize;
}

// Pairs are formed from left to right and only from two different characters. In "A\r\r\nB" the
// first CR ends "A" alone, and the CR LF after it ends an empty line. In "A\n\r\nB" the LF CR pair
// is taken first, which leaves a lone LF to end the empty line. A NUL is kept at this level, as
// "A\0B" shows; hiding what follows it is the work of the code that reads the line's meaning.
INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetLineEnds,
    ::testing::Values(LineEndCase{"", {}}, LineEndCase{"A", {"A"}}, LineEndCase{"A\r\n", {"A"}},
                      LineEndCase{"A\n\r", {"A"}}, LineEndCase{"A\r", {"A"}},
                      LineEndCase{"A\n", {"A"}}, LineEndCase{"\r\n", {""}},
                      LineEndCase{"A\r\nB", {"A", "B"}}, LineEndCase{"A\n\rB\r\n", {"A", "B"}},
                      LineEndCase{"A\rB\nC", {"A", "B", "C"}},
                      LineEndCase{"A\r\rB", {"A", "", "B"}}, LineEndCase{"A\n\nB", {"A", "", "B"}},
                      LineEndCase{"A\r\r\nB\r\n", {"A", "", "B"}},
                      LineEndCase{"A\r\n\r\nB", {"A", "", "B"}},
                      LineEndCase{"A\n\r\nB", {"A", "", "B"}},
                      LineEndCase{"long line\tstays whole\r\nx", {"long line\tstays whole", "x"}},
                      LineEndCase{"A\0B\r\n"s, {"A\0B"s}}));

// A source that fails on demand.
class FailingSource final : public worksheet::IByteSource {
public:
    // Hands out `bytes`, failing at the reads whose numbers (from 0) are in `failAt`,
    // and every read once the bytes are out when `failForever` is set.
    FailingSource(std::string bytes, std::vector<int> failAt, bool failForever)
        : m_bytes(std::move(bytes)), m_failAt(std::move(failAt)), m_failForever(failForever) {}

    // Returns the number of bytes handed out, 0 at the end and -1 for a failure. A failing read
    // does not move the position, so a caller that read on after a single failure would get the
    // bytes it had missed, and the tests would see them.
    std::ptrdiff_t Read(char* buffer, std::size_t size) override {
        // Counted before anything can fail, so Calls includes the failed reads.
        const int call = m_calls++;
        for (int at : m_failAt)
            if (at == call)
                return -1;
        if (m_pos == m_bytes.size())
            return m_failForever ? -1 : 0;
        // At most 4 bytes at a time, however large the buffer is, so a failure can be placed in
        // the middle of a line.
        const std::size_t n = std::min<std::size_t>(size, 4);
        const std::size_t take = std::min(n, m_bytes.size() - m_pos);
        m_bytes.copy(buffer, take, m_pos);
        m_pos += take;
        return static_cast<std::ptrdiff_t>(take);
    }
    // The tests expect this text unchanged as the error of the result.
    std::string Error() const override { return "cannot read the test source: it failed"; }
    int Calls() const { return m_calls; }

private:
    std::string m_bytes;
    std::size_t m_pos = 0;
    // Numbers of reads, not positions in the bytes: with 4 bytes a read, 2 fails after 8 bytes
    // have been handed out.
    std::vector<int> m_failAt;
    bool m_failForever;
    int m_calls = 0;
};

// Without an end to the reading, a source that fails for good would keep the loop going for ever.
// The 22 bytes take six reads and the seventh fails.
TEST_F(WorksheetReader, ASourceThatKeepsFailingEndsTheReading) {
    Sheet sheet = start;
    FailingSource source("*20\r\n***17\r\n65,1\r\n66,1", {}, true);
    const worksheet::Result result = worksheet::ReadWorksheet(source, sheet);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "cannot read the test source: it failed");
    // Leaves a little room above the seven reads that are needed, but none for a loop that keeps
    // trying.
    EXPECT_LE(source.Calls(), 10);
    // What was read stays; the line that the failure cut off is empty.
    EXPECT_EQ(sheet, (Sheet{20, 145, {{{17}, {Event(65, 1, 0, 0, 0)}}}}));
}

// The first two reads give 8 bytes, the whole trigger line and the "6" of the next. That lone
// digit must not become an event of key 6, so the macro is there but empty.
TEST_F(WorksheetReader, AFailedReadEndsTheReadingWithItsReasonKeepingWhatWasRead) {
    Sheet sheet = start;
    // The third read fails, with "65,1" still to come.
    FailingSource source("***17\r\n65,1\r\n66,1\r\n", {2}, false);
    const worksheet::Result result = worksheet::ReadWorksheet(source, sheet);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "cannot read the test source: it failed");
    // A fourth read would succeed and hand out "5,1" and a CR, so reading on would go unnoticed in
    // the source and show only in this count and in the events below.
    EXPECT_EQ(source.Calls(), 3) << "no read after the failure";
    // Nothing after the failure is read as the rest of the line before it.
    EXPECT_EQ(sheet.macros, (std::vector<SheetMacro>{{{17}, {}}}));
}

// --- long lines -------------------------------------------------------------------

struct LongLineCase {
    const char* name;
    // Without its line end, so that its size is the length a note should give.
    std::string line;
    Sheet sheet; // read after "***17\r\n"
};

class WorksheetLongLines : public WorksheetReader,
                           public ::testing::WithParamInterface<LongLineCase> {};

// Beyond the length that is held whole, a line is read as it streams and
// means exactly what it would mean held whole.
TEST_P(WorksheetLongLines, MeanWhatTheyMeanHeldWhole) {
    const std::string bytes = "***17\r\n" + GetParam().line + "\r\n";
    EXPECT_EQ(Read(bytes), GetParam().sheet);

    std::vector<worksheet::LineNote> notes;
    Sheet sheet = start;
    LoadFromBytes(bytes, sheet, &notes);
    EXPECT_EQ(sheet, GetParam().sheet) << "with notes";
    // Each line in the table is expected to draw exactly one note, even one that is valid
    // throughout, such as the long comment.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].line, 2u);
    // The length is that of the full line, while the text in the note is held to 200 characters,
    // so a line of a million bytes does not end up in the note.
    EXPECT_EQ(notes[0].length, GetParam().line.size());
    EXPECT_LE(notes[0].text.size(), 200u);
}

// Leading zeros do not change a number, so this makes a field of any length with a small value.
const std::string kMillion(1000000, '0');
// Blanks for the places where they do not count: before a number, between fields and around
// attributes.
const std::string kBlanks(300000, ' ');

// A million nines clamp to 4294967295, no key code, so the setup hotkey stays 144. In
// EventWithSeparatorsAndZeros the direction is -7 and so a press, x is 3000000000 and clamps to
// 2147483647, and the "x" without digits leaves y and the delay at 0 despite the 9 at the end. The
// tab in "Long \tway" makes that name invalid. Of two speeds, 1001 is refused and 20 holds, and
// "a", blanks, "b" is too long to replace the name before it. A key that only begins with "name"
// is an unknown key.
INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetLongLines,
    ::testing::Values(
        LongLineCase{
            "SetupKeyAfterAMillionZeros", "*" + kMillion + "144", {144, 145, {{{17}, {}}}}},
        LongLineCase{"CleanKeyAfterBlanks", "**" + kBlanks + "+20", {144, 20, {{{17}, {}}}}},
        LongLineCase{
            "SetupKeyOfAMillionNines", "*" + std::string(1000000, '9'), {144, 145, {{{17}, {}}}}},
        LongLineCase{"EventWithSeparatorsAndZeros",
                     kBlanks + "65," + kBlanks + ",-" + kMillion + "7,\t" + kMillion +
                         "3000000000,x" + kBlanks + "9",
                     {144, 145, {{{17}, {Event(65, 1, 2147483647, 0, 0)}}}}},
        LongLineCase{"TriggerAfterJunk",
                     "***1,2,3,4,5,6" + kBlanks,
                     {144, 145, {{{17}, {}}, {{1, 2, 3, 4, 5}, {}}}}},
        LongLineCase{"NulHidesTheRest",
                     "66,1" + "\0"s + "7" + kMillion,
                     {144, 145, {{{17}, {Event(66, 1, 0, 0, 0)}}}}},
        LongLineCase{"CommentOfAnyLength", "//" + kMillion, {144, 145, {{{17}, {}}}}},
        LongLineCase{"AttributesAmongBlanksAndZeros",
                     "***18" + kBlanks + ";" + kBlanks + "name" + kBlanks + "=" + kBlanks +
                         "Long \tway" + kBlanks + ";repeat=" + kMillion + "7" + kBlanks +
                         ";speed=" + kMillion + "1000;" + kBlanks,
                     {144, 145, {{{17}, {}}, WithAttributes({18}, "", 7, 1000)}}},
        LongLineCase{"AttributesThatAreTooLongOrEndInText",
                     "***18;name=" + Repeated("\xC3\xA9", 64) + kBlanks + ";repeat=5" + kBlanks +
                         "x;speed=" + kMillion + "1001;speed=20;name=a" + kBlanks + "b",
                     {144, 145,
                      {{{17}, {}}, WithAttributes({18}, Repeated("\xC3\xA9", 64), 0, 20)}}},
        LongLineCase{"AttributesOfALongKeyOrAfterNoCode",
                     "***x;name=lost" + kBlanks,
                     {144, 145, {{{17}, {}}}}},
        LongLineCase{"AttributesWithAMillionByteKey",
                     "***18;" + std::string(1000000, 'k') + "=1;repeat=2;name" + kMillion + "=z",
                     {144, 145, {{{17}, {}}, WithAttributes({18}, "", 2)}}}),
    [](const auto& test) { return std::string(test.param.name); });

// --- encodings ----------------------------------------------------------------------

struct EncodingCase {
    const char* name;
    std::string bytes;
    Sheet sheet;
};

class WorksheetEncodings : public WorksheetReader,
                           public ::testing::WithParamInterface<EncodingCase> {};

// Read also streams these bytes singly, so the mark at the start, each UTF-16 unit and each
// surrogate pair are split between blocks.
TEST_P(WorksheetEncodings, ReadAsTheirUtf8Twin) {
    EXPECT_EQ(Read(GetParam().bytes), GetParam().sheet);
}

// Writes the byte order mark and then two bytes for each unit: "*" is 2A 00 in little-endian order
// and 00 2A in big-endian. Units are written without a check, so a lone surrogate can be put into
// a test.
std::string Utf16(const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        // The braces build the string from two characters, so the zero byte of an ASCII unit is
        // kept and does not end it.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// A mark later in the file is ordinary text, so the line "*30" behind it is no key line and 20
// stays. In Utf16BeyondAscii the characters before the digits spoil "20" and the first "65", but
// the snowman after 21 comes too late to matter. The lone surrogate in a name becomes "?", and
// U+0085, a control character, makes its name invalid. The literal is split after \xD800 because
// the hexadecimal escape would otherwise take in the "b". An odd last byte is half a unit and does
// not harm the 20 before it.
INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetEncodings,
    ::testing::Values(
        EncodingCase{"Utf8MarkIsSkipped",
                     "\xEF\xBB\xBF*20\r\n***17\r\n65,1\r\n",
                     {20, 145, {{{17}, {Event(65, 1, 0, 0, 0)}}}}},
        EncodingCase{"Utf8MarkOnlyAtTheStart", "*20\r\n\xEF\xBB\xBF*30\r\n", {20, 145, {}}},
        EncodingCase{"Utf16LittleEndian",
                     Utf16(u"*20\r\n***17\r\n65,1,-3\r\n", false),
                     {20, 145, {{{17}, {Event(65, 1, -3, 0, 0)}}}}},
        EncodingCase{"Utf16BigEndian", Utf16(u"*20\r\n**21\r\n", true), {20, 21, {}}},
        // No number accepts any other character; a surrogate pair is one
        // character.
        EncodingCase{
            "Utf16BeyondAscii",
            Utf16(u"*\u00E920\r\n**21\u2603\r\n***17\r\n\U0001F60065\r\n65,\U0001F6001\r\n", false),
            {144, 21, {{{17}, {Event(65, 0, 0, 0, 0)}}}}},
        EncodingCase{"Utf16NamesKeepTheirCharacters",
                     Utf16(u"***17;name=Caf\u00E9 \u2603 \U0001F600\r\n***18;name=a\xD800" u"b\r\n"
                           u"***19;name=\u0085\r\n",
                           true),
                     {144,
                      145,
                      {WithAttributes({17}, "Caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80"),
                       WithAttributes({18}, "a?b"), WithAttributes({19}, "")}}},
        EncodingCase{"Utf16OddLastByte", Utf16(u"*20", false) + "\x01", {20, 145, {}}},
        EncodingCase{"OnlyAMark", "\xFF\xFE", {144, 145, {}}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace loopdeck::testing
