// Writing worksheets: the exact bytes, and reading them back.
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/engine_test_access.h"
#include "tests/support/fake_platform.h"
#include "tests/support/worksheet_helpers.h"
#include "worksheet/worksheet.h"

namespace loopdeck::testing {
namespace {

using worksheet::FormatWorksheet;

// Builds Sheet values by hand or exports them from the engine, formats them with FormatWorksheet
// and compares the bytes with literal text. A sheet becomes a "*" line and a "**" line for its two
// keys, then a "***" line for each macro followed by its event lines, with CR LF at every line
// end. Round-trip tests feed those bytes to LoadFromBytes, starting from StartingSheet, and
// compare the sheets or format again. Tests of the engine's part go through ImportWorksheet and
// ExportWorksheet, or set its private state through Inside. Each test gets a fresh engine.
class WorksheetWriter : public ::testing::Test {
protected:
    // Declared before the engine because members are constructed in declaration order and the
    // engine is built from this one.
    FakePlatform fake;
    CMacroEngine engine{fake};
};

TEST_F(WorksheetWriter, WithoutMacrosWritesTheTwoKeyLines) {
    EXPECT_EQ(FormatWorksheet(engine.ExportWorksheet()), "*144\r\n**145\r\n");
    // Six bytes for "*144" with its CR LF and seven for "**145" with its own: no byte order mark,
    // no terminator, no blank line.
    EXPECT_EQ(FormatWorksheet(engine.ExportWorksheet()).size(), 13u);
}

// The line is the expected trigger text without its CR LF, which the test appends.
struct TriggerForm {
    KeySlots keys;
    const char* line;
};

class WorksheetTriggerForms : public WorksheetWriter,
                              public ::testing::WithParamInterface<TriggerForm> {};

TEST_P(WorksheetTriggerForms, PutACommaBeforeEveryCodeOutsideSlotZero) {
    EXPECT_EQ(FormatWorksheet({1, 2, {{GetParam().keys, {}}}}),
              std::string("*1\r\n**2\r\n") + GetParam().line + "\r\n");
}

// Zero slots leave no gap: {17, 0, 112} and {17, 112} both give "***17,112". Slot 0 alone goes
// without a comma, so {0, 113} gives "***,113" and shows that slot 0 was empty. A code held twice
// is written twice.
INSTANTIATE_TEST_SUITE_P(Worksheet, WorksheetTriggerForms,
                         ::testing::Values(TriggerForm{{17, 112, 0, 0, 0}, "***17,112"},
                                           TriggerForm{{17, 0, 112, 0, 0}, "***17,112"},
                                           TriggerForm{{0, 113, 0, 0, 0}, "***,113"},
                                           TriggerForm{{0, 17, 0, 65, 0}, "***,17,65"},
                                           TriggerForm{{0, 0, 0, 0, 255}, "***,255"},
                                           TriggerForm{{1, 2, 3, 4, 5}, "***1,2,3,4,5"},
                                           TriggerForm{{17, 17, 0, 0, 0}, "***17,17"}));

// The name becomes the test's name suffix, so it must be unique in the table and made of letters,
// digits or underscores.
struct AttributeForm {
    const char* name;
    SheetMacro macro;
    std::string line;
};

class WorksheetAttributeForms : public WorksheetWriter,
                                public ::testing::WithParamInterface<AttributeForm> {};

// Only what differs from the defaults, in one order, without blanks; a value
// that no line could carry back is left out rather than break the file.
TEST_P(WorksheetAttributeForms, WriteWhatDiffersFromTheDefaults) {
    const Sheet sheet{20, 21, {GetParam().macro}};
    const std::string bytes = FormatWorksheet(sheet);
    EXPECT_EQ(bytes, "*20\r\n**21\r\n" + GetParam().line + "\r\n");
    std::vector<worksheet::LineNote> notes;
    Sheet read = StartingSheet();
    // The notes must stay empty: whatever the writer puts out, the reader has to accept without
    // complaint.
    worksheet::LoadFromBytes(bytes, read, &notes);
    EXPECT_THAT(notes, ::testing::IsEmpty());
    // Compares bytes, not sheets, because a left-out attribute is lost on purpose: the name
    // "a;repeat=9" reads back as no name, so the sheets would differ.
    EXPECT_EQ(FormatWorksheet(read), bytes);
}

// The limits come in pairs: repeat 1000000 and speed 1000 are written, 1000001 and 1001 are not,
// and a name of 65 bytes is dropped. One unwritable attribute does not take the others with it:
// "a;repeat=9" with a repeat of 2 still gives ";repeat=2". An equals sign inside a name is
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetAttributeForms,
    ::testing::Values(
        AttributeForm{"Defaults", WithAttributes({17}, ""), "***17"},
        AttributeForm{"All", WithAttributes({17, 112}, "Fill the form", 3, 150),
                      "***17,112;name=Fill the form;repeat=3;speed=150"},
        AttributeForm{"RepeatAlone", WithAttributes({17}, "", 5), "***17;repeat=5"},
        AttributeForm{"PlayWhileHeld",
                      [] {
                          SheetMacro m = WithAttributes({17, 112}, "Fire", 3);
                          m.playWhileHeld = true;
                          return m;
                      }(),
                      "***17,112;name=Fire;repeat=3;play=held"},
        AttributeForm{"SpeedAlone", WithAttributes({17}, "", 0, 10), "***17;speed=10"},
        AttributeForm{"Limits", WithAttributes({113}, "\xC3\xA9=", 1000000, 1000),
                      "***113;name=\xC3\xA9=;repeat=1000000;speed=1000"},
        AttributeForm{"NameWithASemicolon", WithAttributes({17}, "a;repeat=9", 2),
                      "***17;repeat=2"},
        AttributeForm{"NameWithALineEnd", WithAttributes({17}, "a\r\n***9", 0, 20),
                      "***17;speed=20"},
        AttributeForm{"NameWithBlanksAtItsEnds", WithAttributes({17}, " a "), "***17"},
        AttributeForm{"NameTooLong", WithAttributes({17}, std::string(65, 'n')), "***17"},
        AttributeForm{"NameNotUtf8", WithAttributes({17}, "\xC3"), "***17"},
        AttributeForm{"NumbersOutOfRange", WithAttributes({17}, "", 1000001, 1001), "***17"},
        AttributeForm{"SpeedZero", WithAttributes({17}, "", 0, 0), "***17"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(WorksheetWriter, AttributesRoundTripThroughTheEngine) {
    Sheet sheet{144, 145, {WithAttributes({17, 112}, "Fill the form", 3, 150),
                           WithAttributes({18}, "", 0, 400), WithAttributes({19}, "x")}};
    // Only the first macro gets events, so the next trigger line must end its event list, and the
    // other two must come back without any.
    sheet.macros[0].events = {Event(65, 1, 1, 2, 30), Event(65, 0, 1, 2, 40)};
    const std::string bytes = FormatWorksheet(sheet);
    Sheet read = StartingSheet();
    worksheet::LoadFromBytes(bytes, read);
    // Has to come before the import, which moves the sheet away.
    EXPECT_EQ(read, sheet);
    engine.ImportWorksheet(std::move(read));
    EXPECT_EQ(engine.ExportWorksheet(), sheet);
    EXPECT_EQ(FormatWorksheet(engine.ExportWorksheet()), bytes);
}

TEST_F(WorksheetWriter, WritesTheWorkedExampleAndReadsItBack) {
    EXPECT_EQ(FormatWorksheet(WorkedExampleSheet()), kWorkedExample);

    // Read back, the code of slot 1 comes back in slot 0; from then on the
    // file reads and writes unchanged.
    Sheet sheet = StartingSheet();
    worksheet::LoadFromBytes(kWorkedExample, sheet);
    Sheet expected = WorkedExampleSheet();
    expected.macros[1].keys = {113};
    EXPECT_EQ(sheet, expected);
    std::string rewritten = kWorkedExample;
    // Replaces the seven characters of "***,113", dropping the comma. If the example lost that
    // line, find would return npos and replace would throw.
    rewritten.replace(rewritten.find("***,113"), 7, "***113");
    EXPECT_EQ(FormatWorksheet(sheet), rewritten);
    // Loads into the sheet already filled above, so this also checks that a load replaces the old
    // macros instead of adding to them.
    worksheet::LoadFromBytes(rewritten, sheet);
    EXPECT_EQ(FormatWorksheet(sheet), rewritten);
}

TEST_F(WorksheetWriter, WritesEveryFieldAtItsLimits) {
    // Also holds a macro without events between two others, and two macros with the same trigger
    // 255: both must survive, in order and unmerged.
    const Sheet before{
        255,
        1,
        {{{255}, {Event(255, 1, INT32_MIN, INT32_MAX, 4294967295u), Event(1, 0, 0, -1, 0)}},
         {{18}, {}},
         {{255}, {Event(2, 1, 5, 6, 7)}}}};
    const std::string bytes = FormatWorksheet(before);
    EXPECT_EQ(bytes, "*255\r\n**1\r\n***255\r\n255,1,-2147483648,2147483647,4294967295\r\n"
                     "1,0,0,-1,0\r\n***18\r\n***255\r\n2,1,5,6,7\r\n");
    Sheet after = StartingSheet();
    worksheet::LoadFromBytes(bytes, after);
    EXPECT_EQ(after, before);
}

TEST_F(WorksheetWriter, WritesNumbersOfEveryLengthAsTheCLibraryDoes) {
    // Short numbers are written four digits at a time: every length, both
    // sides of 10,000, and both signs, against printf.
    const std::vector<std::int64_t> values = {0,     1,     9,      10,     99,        100,
                                              999,   1000,  1234,   9999,   10000,     10001,
                                              65535, 99999, 100000, 999999, 123456789, 2147483647,
                                              -1,    -9,    -10,    -999,   -1000,     -9999,
                                              -10000, -2147483648LL};
    Sheet sheet{144, 145, {{{17}, {}}}};
    std::string expected = "*144\r\n**145\r\n***17\r\n";
    char line[96];
    for (const std::int64_t v : values) {
        const auto x = static_cast<std::int32_t>(v);
        // The opposite sign of x, so one line mixes both signs. For 10000 the whole line is
        // "17,16,10000,-5000,30000".
        const auto y = static_cast<std::int32_t>(-v / 2);
        // Unsigned arithmetic wraps by definition: 2147483648 times 3 becomes 2147483648 again,
        // which gives a ten-digit delay.
        const auto delay = static_cast<std::uint32_t>(v < 0 ? -v : v) * 3u;
        const auto down = static_cast<std::uint8_t>(v & 0xFF);
        // Setting the lowest bit keeps the code from being 0, as it would be for the value 0.
        const auto code = static_cast<std::uint8_t>((v & 0xFF) | 1);
        sheet.macros[0].events.push_back(Event(code, down, x, y, delay));
        std::snprintf(line, sizeof line, "%u,%u,%d,%d,%u\r\n", unsigned{code}, unsigned{down}, x,
                      y, delay);
        expected += line;
    }
    EXPECT_EQ(FormatWorksheet(sheet), expected);
}

TEST_F(WorksheetWriter, WritesAPlayingMacroAfterTheListsMacros) {
    Fill(engine, {144, 145, {{{18}, {Event(66, 1, 0, 0, 0)}}}});
    // The current macro is held apart from m_macros, so whether it is exported depends on the
    // flags set below.
    Inside(engine).m_pCurMacro = std::make_unique<CMacro>(KeySlots{17});
    Inside(engine).m_pCurMacro->m_events = {Event(65, 1, 1, 2, 3)};

    // Recording (or defining): the detached macro is not part of the sheet yet.
    Inside(engine).m_bRecording = true;
    EXPECT_EQ(FormatWorksheet(engine.ExportWorksheet()),
              "*144\r\n**145\r\n***18\r\n66,1,0,0,0\r\n");

    Inside(engine).m_bRecording = false;
    Inside(engine).m_bPlaying = true;
    // Playback already stands past the macro's only event; the export must still write that event,
    // not just what remains to be played.
    Inside(engine).m_posPlay = 1;
    EXPECT_EQ(FormatWorksheet(engine.ExportWorksheet()),
              "*144\r\n**145\r\n***18\r\n66,1,0,0,0\r\n***17\r\n65,1,1,2,3\r\n");
    // Saving changes nothing in memory: the macro still plays.
    EXPECT_TRUE(Inside(engine).m_bPlaying);
    // Stops the test here if the macro is gone, since the next line dereferences it.
    ASSERT_NE(Inside(engine).m_pCurMacro, nullptr);
    EXPECT_EQ(Inside(engine).m_pCurMacro->m_events.size(), 1u);
    // The playing macro was added to the exported sheet only, not to the engine's list.
    EXPECT_EQ(Inside(engine).m_macros.size(), 1u);
}

TEST_F(WorksheetWriter, LargeSheetsGoThroughTheBufferUnchanged) {
    Sheet sheet{144, 145, {}};
    for (int m = 0; m < 30; ++m) {
        // Codes 1 to 30: adding one avoids 0, which marks an empty slot.
        sheet.macros.emplace_back().keys = {static_cast<KeyCode>(m + 1)};
        // Varies every field so that lines differ in length: x runs from -3000 to 3993, y from 0
        // to -999 and the delay from 0 to 12987.
        for (int i = 0; i < 1000; ++i)
            sheet.macros.back().events.push_back(
                Event(65 + (i % 3), i & 1, i * 7 - 3000, -i, static_cast<std::uint32_t>(i * 13)));
    }
    const std::string bytes = FormatWorksheet(sheet);
    // Guards the test's premise: with shorter lines or fewer events the sheet might no longer be
    // large enough to count.
    EXPECT_GT(bytes.size(), 512u * 1024u);
    Sheet read = StartingSheet();
    worksheet::LoadFromBytes(bytes, read);
    EXPECT_EQ(read, sheet);
}

} // namespace
} // namespace loopdeck::testing
