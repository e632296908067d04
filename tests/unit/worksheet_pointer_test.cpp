// Move and wheel lines: how they are written and read, what `check` says of
// them, and what a Loopdeck from before them makes of a worksheet that holds
// them (it skips them, and plays the keys and clicks on time).
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/reference_reader.h"
#include "tests/support/worksheet_helpers.h"
#include "worksheet/line_reader.h"
#include "worksheet/worksheet.h"

namespace loopdeck::testing {
namespace {

using worksheet::kWheelHorizontal;
using worksheet::kWheelVertical;
using worksheet::LineNote;

Sheet ReadBytes(const std::string& bytes, std::vector<LineNote>* notes = nullptr) {
    Sheet sheet = StartingSheet();
    worksheet::LoadFromBytes(bytes, sheet, notes);
    return sheet;
}

// A pointer's path before a key, a wheel turn while it is down, and a move
// after its release, before the next cycle: times 0, 20, 40, 60, 100, 150,
// 180, and 680 ms for the cycle.
const std::vector<MACROEVENT> kHoverTurnAndType = {
    MoveEvent(100, 100, 20),
    MoveEvent(120, 100, 20),
    MoveEvent(140, 100, 20),
    Event(65, 1, 140, 100, 40),
    WheelEvent(kWheelVertical, 140, 100, 50, -120),
    Event(65, 0, 140, 100, 30),
    MoveEvent(200, 200, 500),
};
// Each key line waits until the next key line; each pointer line comes its
// offset before the next key line, the next cycle's first for the last one.
const char* const kHoverTurnAndTypeLines = "***112\r\n"
                                           "0,0,100,100,60\r\n"
                                           "0,0,120,100,40\r\n"
                                           "0,0,140,100,20\r\n"
                                           "65,1,140,100,90\r\n"
                                           "0,1,140,100,50,-120\r\n"
                                           "65,0,140,100,590\r\n"
                                           "0,0,200,200,560\r\n";

struct SheetForm {
    const char* name;
    std::vector<MACROEVENT> events;
    std::string lines; // after "*144\r\n**145\r\n"
};

class WorksheetPointerForms : public ::testing::TestWithParam<SheetForm> {};

TEST_P(WorksheetPointerForms, AreWrittenAsTheyStandAndReadBackWhole) {
    const Sheet sheet{144, 145, {{{112}, GetParam().events}}};
    const std::string bytes = "*144\r\n**145\r\n" + GetParam().lines;
    EXPECT_EQ(worksheet::FormatWorksheet(sheet), bytes);
    std::vector<LineNote> notes;
    EXPECT_EQ(ReadBytes(bytes, &notes), sheet);
    EXPECT_THAT(notes, ::testing::IsEmpty());
    EXPECT_EQ(reference::Read(bytes, StartingSheet()), sheet) << "the plain reader";
}

INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetPointerForms,
    ::testing::Values(
        SheetForm{"HoverTurnAndType", kHoverTurnAndType, kHoverTurnAndTypeLines},
        // Without a key line the offsets count back from the end of the cycle.
        SheetForm{"WheelAlone",
                  {WheelEvent(kWheelVertical, 5, 6, 100, 120),
                   WheelEvent(kWheelHorizontal, 5, 6, 900, -15)},
                  "***112\r\n0,1,5,6,1000,120\r\n0,2,5,6,900,-15\r\n"},
        // A drag written as moves: the press, the path, the release.
        SheetForm{"DragAsMoves",
                  {Event(1, 1, 10, 10, 30), MoveEvent(40, 10, 30), MoveEvent(40, 70, 40),
                   Event(1, 0, 40, 70, 200)},
                  "***112\r\n1,1,10,10,100\r\n0,0,40,10,70\r\n0,0,40,70,40\r\n"
                  "1,0,40,70,200\r\n"},
        // Events in one moment, and the extremes of each field.
        SheetForm{"SameMomentAndExtremes",
                  {Event(65, 1, 0, 0, 0), MoveEvent(INT32_MIN, INT32_MAX, 0),
                   WheelEvent(kWheelVertical, -1, -1, 0, INT16_MIN),
                   WheelEvent(kWheelHorizontal, 0, 0, 7, INT16_MAX), Event(65, 0, 0, 0, 0)},
                  "***112\r\n65,1,0,0,7\r\n0,0,-2147483648,2147483647,7\r\n"
                  "0,1,-1,-1,7,-32768\r\n0,2,0,0,7,32767\r\n65,0,0,0,0\r\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(WorksheetPointerLines, AnOlderReaderSkipsThemAndPlaysTheKeysOnTime) {
    const std::string bytes = std::string("*144\r\n**145\r\n") + kHoverTurnAndTypeLines;
    const Sheet older = reference::Read(bytes, StartingSheet(), reference::Reader::Older);
    ASSERT_EQ(older.macros.size(), 1u);
    // The key events at 60 and 150 ms of a 680 ms cycle: 90 ms from the
    // press to the release, 590 from the release to the next cycle's press.
    EXPECT_EQ(older.macros[0].events,
              (std::vector<MACROEVENT>{Event(65, 1, 140, 100, 90), Event(65, 0, 140, 100, 590)}));
    const auto cycle = [](const std::vector<MACROEVENT>& events) {
        return std::accumulate(events.begin(), events.end(), std::uint64_t{0},
                               [](std::uint64_t sum, const MACROEVENT& e) { return sum + e.dwDelay; });
    };
    EXPECT_EQ(cycle(older.macros[0].events), cycle(ReadBytes(bytes).macros[0].events));
}

// Hand-written lines that do not fit together: each line is read in the
// file's order, and a time that would run backwards stands still instead.
struct TimeCase {
    const char* name;
    std::string lines; // after "***17\r\n"
    std::vector<MACROEVENT> events;
    std::vector<std::size_t> notedLines;
};

class WorksheetPointerTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(WorksheetPointerTimes, NeverRunBackwards) {
    std::vector<LineNote> notes;
    const std::string bytes = "***17\r\n" + GetParam().lines;
    const Sheet sheet = ReadBytes(bytes, &notes);
    ASSERT_EQ(sheet.macros.size(), 1u);
    EXPECT_EQ(sheet.macros[0].events, GetParam().events);
    std::vector<std::size_t> noted;
    for (const LineNote& note : notes)
        noted.push_back(note.line);
    EXPECT_EQ(noted, GetParam().notedLines);
    EXPECT_EQ(reference::Read(bytes, StartingSheet()), sheet) << "the plain reader";
}

INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetPointerTimes,
    ::testing::Values(
        // Trimmed by hand: the lines left keep their times.
        TimeCase{"TrimmedPath",
                 "65,1,0,0,100\r\n0,0,1,1,80\r\n0,0,3,3,20\r\n65,0,0,0,50\r\n",
                 {Event(65, 1, 0, 0, 20), MoveEvent(1, 1, 60), MoveEvent(3, 3, 20),
                  Event(65, 0, 0, 0, 50)},
                 {}},
        // An offset longer than the wait it stands in.
        TimeCase{"OffsetPastTheKeyBefore",
                 "65,1,0,0,100\r\n0,0,5,5,300\r\n65,0,0,0,50\r\n",
                 {Event(65, 1, 0, 0, 0), MoveEvent(5, 5, 100), Event(65, 0, 0, 0, 50)},
                 {3}},
        // Offsets that grow down the file.
        TimeCase{"OffsetsOutOfOrder",
                 "0,0,1,1,10\r\n0,0,2,2,30\r\n65,1,0,0,100\r\n",
                 {MoveEvent(1, 1, 0), MoveEvent(2, 2, 10), Event(65, 1, 0, 0, 90)},
                 {3}},
        // The path before the first key reaches back past the path after
        // the last: the next cycle starts right after the last line.
        TimeCase{"WrapTooLong",
                 "0,0,1,1,100\r\n65,1,0,0,50\r\n0,0,2,2,10\r\n",
                 {MoveEvent(1, 1, 100), Event(65, 1, 0, 0, 40), MoveEvent(2, 2, 0)},
                 {2}}),
    [](const auto& param) { return std::string(param.param.name); });

struct PointerNote {
    std::string line; // read after "***17"
    std::vector<MACROEVENT> events;
    std::string reason;
};

class WorksheetPointerNotes : public ::testing::TestWithParam<PointerNote> {};

TEST_P(WorksheetPointerNotes, SayWhatTheReaderDidWithTheLine) {
    std::vector<LineNote> notes;
    const Sheet sheet = ReadBytes("***17\r\n" + GetParam().line + "\r\n", &notes);
    ASSERT_EQ(sheet.macros.size(), 1u);
    EXPECT_EQ(sheet.macros[0].events, GetParam().events);
    if (GetParam().reason.empty()) {
        EXPECT_THAT(notes, ::testing::IsEmpty());
        return;
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].line, 2u);
    EXPECT_EQ(notes[0].reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetPointerNotes,
    ::testing::Values(
        // Fields left out read 0, as on any event line.
        PointerNote{"0", {MoveEvent(0, 0, 0)}, ""},
        PointerNote{"0,1,4,5", {WheelEvent(kWheelVertical, 4, 5, 0, 0)}, ""},
        PointerNote{" 00 , 2\t7,8,9,-60", {WheelEvent(kWheelHorizontal, 7, 8, 9, -60)}, ""},
        PointerNote{"0,3,1,1,1", {},
                    "field 2 (kind) 3 is no kind of move or wheel line (0 move, 1 wheel, 2 "
                    "horizontal wheel), so the line is ignored"},
        PointerNote{"0,-1,1,1,1", {},
                    "field 2 (kind) -1 is no kind of move or wheel line (0 move, 1 wheel, 2 "
                    "horizontal wheel), so the line is ignored"},
        PointerNote{"0,1,1,1,1,40000", {WheelEvent(kWheelVertical, 1, 1, 1, INT16_MAX)},
                    "field 6 (amount) 40000 reads as 32767"},
        PointerNote{"0,1,1,1,1,-120 notches", {WheelEvent(kWheelVertical, 1, 1, 1, -120)},
                    "the text after field 6, \"notches\", is ignored"},
        PointerNote{"0,0,1,1,1,-120", {MoveEvent(1, 1, 1)},
                    "the text after field 5, \"-120\", is ignored"},
        PointerNote{"0,0,1,1,-5", {MoveEvent(1, 1, 4294967291u)},
                    "field 5 (offset) -5 reads as 4294967291"},
        PointerNote{"0,x,1", {MoveEvent(0, 0, 0)},
                    "field 2 (kind) has no digits, so it and the fields after it read as 0"},
        PointerNote{"x,0", {}, "the line starts with no key code"}));

TEST(WorksheetPointerLines, NormalizeWritesThemAsSaveWould) {
    // Blanks, signs, a line left short and a trimmed path, made plain.
    const Sheet sheet = ReadBytes("***112\n 0 , 0 , +100 , 100 , 60\n0,0,140,100,20\n"
                                  "65,1,140,100,90\n0,1,140,100,50,-120\n65,0,140,100,590\n"
                                  "0,0,200,200,560 ms\n");
    EXPECT_EQ(worksheet::FormatWorksheet(sheet),
              "*144\r\n**145\r\n***112\r\n0,0,100,100,60\r\n0,0,140,100,20\r\n"
              "65,1,140,100,90\r\n0,1,140,100,50,-120\r\n65,0,140,100,590\r\n"
              "0,0,200,200,560\r\n");
}

TEST(WorksheetPointerLines, ReadTheSameAcrossEveryBlockEdgeAndWhenStreamed) {
    const std::string bytes = std::string("*144\r\n**145\r\n") + kHoverTurnAndTypeLines +
                              "***113\r\n0,2,1,2,30,-1\r\n0,0,5,5,10\r\n66,1,0,0,5\r\n";
    const Sheet whole = ReadBytes(bytes);
    for (std::size_t blockSize = 16; blockSize <= 48; ++blockSize) {
        for (std::size_t lineLimit : {std::size_t{0}, std::size_t{64 * 1024}}) {
            Sheet sheet = StartingSheet();
            sheet.macros.clear();
            worksheet::CMemorySource source(bytes);
            worksheet::ReadOptions options;
            options.blockSize = blockSize;
            options.lineLimit = lineLimit;
            EXPECT_TRUE(worksheet::ReadWorksheet(source, sheet, nullptr, options).ok);
            EXPECT_EQ(sheet, whole) << "in blocks of " << blockSize << ", lines up to "
                                    << lineLimit;
        }
    }
}

} // namespace
} // namespace loopdeck::testing
