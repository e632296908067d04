// The key-state scanner: where each key lands in the five slots, what a scan
// reports, and the queries and clean-ups on the slots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Describes one scan: held and released are the slots before it, and down is the keyboard it
// meets. A 0 is an empty slot. Position matters in the expected slots, because a released key
// stays at the index where it was held.
struct PlacementCase {
    const char* name;
    KeySlots held;
    KeySlots released;
    std::vector<KeyCode> down; // keys down at the scan; held codes not listed read up
    KeySlots wantHeld;
    KeySlots wantReleased;
    bool wantChanged;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show a failing
// parameter by its case name.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

// TEST_P needs a fixture class to carry the parameter. It holds no state, because the test body
// builds its own harness for each case.
class ScanPlacement : public ::testing::TestWithParam<PlacementCase> {};

// ScanKeys visits codes in ascending order, whatever the order of presses, and a slot counts as
// taken while it has a held or a released code. With held {17, 0, 66, 0, 0} and 65, 66, 67 and 17
// down, 65 goes into slot 1, 66 stays in slot 2 and 67 goes on to slot 3.
TEST_P(ScanPlacement, EachNewKeyTakesTheLowestFreeSlot) {
    const PlacementCase& c = GetParam();
    EngineHarness h;
    // The slots are written directly, so a case can start in the middle of a combination without
    // earlier scans that would have to produce that state.
    Inside(h.engine).m_held = c.held;
    Inside(h.engine).m_released = c.released;
    for (KeyCode key : c.down)
        h.fake.Press(key);

    // The scan has to run before the two slot checks, which read what it leaves behind. Its result
    // is true if a key was entered or released, and false when the slots stay as they were.
    EXPECT_EQ(Inside(h.engine).ScanKeys(), c.wantChanged);
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAreArray(Codes(c.wantHeld)));
    EXPECT_THAT(Codes(Inside(h.engine).m_released), ElementsAreArray(Codes(c.wantReleased)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Scanner, ScanPlacement,
    ::testing::Values(
        PlacementCase{"EmptySlotsFillInCodeOrder", {}, {}, {66, 65}, {65, 66, 0, 0, 0}, {}, true},
        PlacementCase{"HeldKeyThatReadsUpMovesToReleasedOfItsSlot",
                      {0, 0, 65, 0, 0}, {}, {}, {}, {0, 0, 65, 0, 0}, true},
        PlacementCase{"NothingNewIsNoChange", {65, 0, 0, 0, 0}, {}, {65}, {65, 0, 0, 0, 0}, {},
                      false},
        PlacementCase{"ReleaseKeepsItsSlotAndTheNewKeyTakesTheNext",
                      {65, 0, 0, 0, 0}, {}, {66}, {0, 66, 0, 0, 0}, {65, 0, 0, 0, 0}, true},
        // Used to write 67 over the held 66, which then came back as a new key.
        PlacementCase{"SecondNewKeySkipsAKeyStillHeld",
                      {17, 0, 66, 0, 0}, {}, {17, 66, 65, 67}, {17, 65, 66, 67, 0}, {}, true},
        // Used to put 67 into slot 1 beside the unconsumed release of 65.
        PlacementCase{"SecondNewKeySkipsAnUnconsumedRelease",
                      {}, {0, 65, 0, 0, 0}, {66, 67}, {66, 0, 67, 0, 0}, {0, 65, 0, 0, 0}, true},
        PlacementCase{"NewKeysFillTheHolesLeftByLoggedReleases",
                      {0, 17, 0, 18, 0}, {}, {17, 18, 65, 66, 67}, {65, 17, 66, 18, 67}, {}, true},
        // The placement that fills the last slot used to report no change.
        PlacementCase{"FillingTheLastSlotCountsAsAChange",
                      {17, 18, 19, 20, 0}, {}, {17, 18, 19, 20, 65}, {17, 18, 19, 20, 65}, {},
                      true},
        PlacementCase{"WithAllSlotsInUseOnlyReleasesAreSeen",
                      {17, 18, 19, 20, 21}, {}, {17, 18, 19, 20, 65}, {17, 18, 19, 20, 0},
                      {0, 0, 0, 0, 21}, true},
        PlacementCase{"AReleaseDoesNotFreeItsSlotForANewKey",
                      {17, 18, 19, 20, 21}, {}, {17, 18, 19, 20, 21, 65}, {17, 18, 19, 20, 21},
                      {}, false},
        PlacementCase{"CodesAbove228AreNeverSeen", {}, {}, {229, 255}, {}, {}, false}),
    CaseName());
// clang-format on

TEST(Scanner, AfterTheLastSlotFillsNoHigherCodeIsQueried) {
    // One slot is open and two keys were tapped. 70 comes first in code order and takes slot 4,
    // which ends the search for new keys. Taps are used because a query uses up the pressed-since
    // bit, so reading 71 afterwards shows whether the scan had asked for it.
    EngineHarness h;
    Inside(h.engine).m_held = {17, 18, 19, 20, 0};
    h.Press({17, 18, 19, 20});
    h.fake.Tap(70);
    h.fake.Tap(71);

    EXPECT_TRUE(Inside(h.engine).ScanKeys());
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(17, 18, 19, 20, 70));
    // 71 was not queried, so its tap is still waiting in the pressed-since bit.
    EXPECT_NE(h.fake.KeyState(71), 0);
}

// The first scan sees 65 only through its pressed-since bit, since the key is already up again.
// That query clears the bit, so the second scan reads 65 as up and moves it to the released side
// of slot 0. A short tap therefore takes two scans to give both its press and its release.
TEST(Scanner, AKeyTappedBetweenTwoScansEntersAndThenComesUp) {
    EngineHarness h;
    h.fake.Tap(65);
    EXPECT_TRUE(Inside(h.engine).ScanKeys());
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(65, 0, 0, 0, 0));
    EXPECT_TRUE(Inside(h.engine).ScanKeys());
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(0, 0, 0, 0, 0));
    EXPECT_THAT(Codes(Inside(h.engine).m_released), ElementsAre(65, 0, 0, 0, 0));
}

// A held mouse button is the exception to the rule that a held key is not entered twice: when the
// cursor differs from m_ptLastMouse, its code goes into the next free slot as well. Storing the
// new position at the same time keeps the following scan from entering it again.
TEST(Scanner, HeldButtonIsEnteredAgainOnlyWhenTheCursorMoved) {
    EngineHarness h;
    h.fake.Press(kLeftButton);
    h.fake.SetCursor({1, 1}); // where the scanner last saw it
    EXPECT_TRUE(Inside(h.engine).ScanKeys());
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(1, 0, 0, 0, 0));
    EXPECT_FALSE(Inside(h.engine).ScanKeys());

    h.fake.SetCursor({50, 60});
    EXPECT_TRUE(Inside(h.engine).ScanKeys());
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(1, 1, 0, 0, 0));
    EXPECT_EQ(Inside(h.engine).m_ptLastMouse, (Point{50, 60}));
    EXPECT_FALSE(Inside(h.engine).ScanKeys()); // the cursor has not moved since

    h.fake.SetCursor({50, 61}); // y alone counts as a move
    EXPECT_TRUE(Inside(h.engine).ScanKeys());
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(1, 1, 1, 0, 0));
}

// Entering a new button also stores the cursor position. Without that, 300,200 would differ from
// the starting 1,1 and the button would be entered a second time for the same press.
TEST(Scanner, ANewButtonPressedAwayFromTheLastPositionIsEnteredOnce) {
    EngineHarness h;
    h.fake.SetCursor({300, 200});
    h.fake.Press(kRightButton);
    EXPECT_TRUE(Inside(h.engine).ScanKeys());
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(2, 0, 0, 0, 0));
    EXPECT_EQ(Inside(h.engine).m_ptLastMouse, (Point{300, 200}));
}

// Code order decides here, not slot order: 2 sits in slot 0, yet 1 gets the extra entry in slot 3.
// By the time 2 is looked at, the move has been taken.
TEST(Scanner, OfTwoHeldButtonsOnlyTheFirstInCodeOrderTakesTheMove) {
    EngineHarness h;
    Inside(h.engine).m_held = {2, 65, 1, 0, 0};
    h.Press({1, 2, 65});
    h.fake.SetCursor({9, 9});
    EXPECT_TRUE(Inside(h.engine).ScanKeys());
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(2, 65, 1, 1, 0));
}

// The stored position stays at its starting 1,1 although button 1 is held and the cursor is at
// 40,40, so the move has not been used up by a scan that had no slot for it.
TEST(Scanner, WithAllSlotsInUseTheCursorIsNotRead) {
    EngineHarness h;
    Inside(h.engine).m_held = {1, 17, 18, 19, 20};
    h.Press({1, 17, 18, 19, 20});
    h.fake.SetCursor({40, 40});
    EXPECT_FALSE(Inside(h.engine).ScanKeys());
    EXPECT_EQ(Inside(h.engine).m_ptLastMouse, (Point{1, 1}));
}

// The trigger is the argument of the scan, and zeros in it are gaps that are passed over. Only the
// held slots and the result are checked.
struct TriggerScanCase {
    const char* name;
    KeySlots trigger;
    KeySlots held;
    std::vector<KeyCode> down;
    KeySlots wantHeld;
    bool wantChanged;
};

void PrintTo(const TriggerScanCase& c, std::ostream* os) {
    *os << c.name;
}

class TriggerScan : public ::testing::TestWithParam<TriggerScanCase> {};

// ScanTriggerKeys goes through the trigger in its own order, not by code. With trigger {17, 65,
// 20, 21, 0} and 18 and 19 already held, 17, 65 and 20 fill slots 2 to 4, and 21 finds no slot
// left.
TEST_P(TriggerScan, EntersTheTriggerKeysThatAreDownAndNothingElse) {
    const TriggerScanCase& c = GetParam();
    EngineHarness h;
    Inside(h.engine).m_held = c.held;
    for (KeyCode key : c.down)
        h.fake.Press(key);
    // The result tells whether a slot was filled, not whether the trigger is down: a trigger whose
    // held keys are all in their slots already gives false.
    EXPECT_EQ(Inside(h.engine).ScanTriggerKeys(c.trigger), c.wantChanged);
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAreArray(Codes(c.wantHeld)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Scanner, TriggerScan,
    ::testing::Values(
        // Entered again, held keys used to take the slots that the trigger
        // keys pressed after them needed.
        TriggerScanCase{"HeldTriggerKeysKeepTheirSlotsAndAreNotEnteredAgain",
                        {17, 65, 0, 0, 0}, {17, 65, 0, 0, 0}, {17, 65, 66},
                        {17, 65, 0, 0, 0}, false},
        TriggerScanCase{"TheLastKeyOfAFiveCodeTriggerFindsTheLastSlot",
                        {16, 17, 113, 160, 162}, {16, 17, 160, 162, 0}, {16, 17, 113, 160, 162},
                        {16, 17, 160, 162, 113}, true},
        TriggerScanCase{"ARepeatedTriggerCodeTakesOneSlot",
                        {17, 17, 65, 0, 0}, {}, {17, 65}, {17, 65, 0, 0, 0}, true},
        TriggerScanCase{"KeysThatReadUpAreSkipped", {0, 17, 0, 65, 0}, {}, {65},
                        {65, 0, 0, 0, 0}, true},
        TriggerScanCase{"NothingDownIsNoChange", {17, 65, 0, 0, 0}, {}, {66}, {}, false},
        // The placement that fills the last slot used to report no change.
        TriggerScanCase{"FillingTheLastSlotCountsAndEndsTheScan",
                        {17, 65, 20, 21, 0}, {18, 19, 0, 0, 0}, {17, 18, 19, 20, 21, 65},
                        {18, 19, 17, 65, 20}, true},
        TriggerScanCase{"NewKeysSkipHeldSlots",
                        {17, 65, 0, 0, 0}, {0, 18, 0, 0, 0}, {17, 18, 65},
                        {17, 18, 65, 0, 0}, true}),
    CaseName());
// clang-format on

TEST(Scanner, SoleRelease) {
    struct Case {
        KeySlots released;
        bool want;
    };
    // The code must be the one nonzero entry among the released slots, at any index. A second
    // entry makes the answer false even if it is 144 again.
    const Case cases[] = {
        {{0, 0, 144, 0, 0}, true}, {{144, 17, 0, 0, 0}, false}, {{144, 144, 0, 0, 0}, false},
        {{0, 0, 0, 0, 0}, false},  {{17, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        Inside(h.engine).m_released = c.released;
        Inside(h.engine).m_held = {144, 17, 0, 0, 0}; // held slots are not consulted
        EXPECT_EQ(Inside(h.engine).IsSoleRelease(144), c.want)
            << ::testing::PrintToString(Codes(c.released));
    }
}

TEST(Scanner, ComboReleased) {
    struct Case {
        KeySlots held;
        KeySlots released;
        bool want;
    };
    // A combination counts as released once no slot is held and at least one release is waiting. A
    // single 17 in the last held slot is enough to prevent it, and all slots empty gives false
    // because nothing was pressed.
    const Case cases[] = {
        {{0, 0, 0, 0, 17}, {65, 66, 0, 0, 0}, false},
        {{}, {}, false},
        {{}, {0, 0, 0, 0, 65}, true},
        {{}, {65, 17, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        Inside(h.engine).m_held = c.held;
        Inside(h.engine).m_released = c.released;
        EXPECT_EQ(Inside(h.engine).IsComboReleased(), c.want)
            << ::testing::PrintToString(Codes(c.held)) << " "
            << ::testing::PrintToString(Codes(c.released));
    }
}

TEST(Scanner, TidySlots) {
    using Access = CMacroEngineTestAccess;
    struct Case {
        unsigned flags;
        KeySlots wantHeld;
        KeySlots wantReleased;
    };
    // 65 is held three times. Dropping copies keeps the last one, in slot 4, and zeroes slots 0
    // and 2 in place; the remaining codes do not move up.
    const KeySlots held{65, 17, 65, 0, 65};
    const KeySlots released{0, 0, 66, 0, 18};
    const Case cases[] = {
        {Access::kClearReleased | Access::kDropHeldCopies, {0, 17, 0, 0, 65}, {}},
        {Access::kDropHeldCopies, {0, 17, 0, 0, 65}, released},
        {Access::kClearReleased, held, {}},
        {0, held, released},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        Inside(h.engine).m_held = held;
        Inside(h.engine).m_released = released;
        // The flags are set on exactly the slots that hold 65, so the check below shows that they
        // stay set even where the code itself is dropped.
        Inside(h.engine).m_downLogged = {1, 0, 1, 0, 1};
        Inside(h.engine).TidySlots(c.flags);
        EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAreArray(Codes(c.wantHeld)));
        EXPECT_THAT(Codes(Inside(h.engine).m_released), ElementsAreArray(Codes(c.wantReleased)));
        EXPECT_THAT(Codes(Inside(h.engine).m_downLogged), ElementsAre(1, 0, 1, 0, 1));
    }
}

// Slot 1 has no held key but still has the release of 65, so the first free slot is 2. Once slots
// 2 and 4 are filled, that same release leaves nothing free and the answer is -1.
TEST(Scanner, FindFreeSlotNeedsBothHeldAndReleasedEmpty) {
    EngineHarness h;
    Inside(h.engine).m_held = {17, 0, 0, 18, 0};
    Inside(h.engine).m_released = {0, 65, 0, 0, 0};
    Inside(h.engine).m_downLogged = {0, 0, 1, 0, 0}; // does not count
    EXPECT_EQ(Inside(h.engine).FindFreeSlot(), 2);
    Inside(h.engine).m_held = {17, 0, 19, 18, 20};
    EXPECT_EQ(Inside(h.engine).FindFreeSlot(), -1);
}

TEST(Scanner, ResetKeySlotsWaitsForEveryKeyUpAndKeepsTheLoggedFlags) {
    EngineHarness h;
    Inside(h.engine).m_held = {65, 1, 0, 0, 0};
    Inside(h.engine).m_released = {0, 0, 17, 0, 0};
    Inside(h.engine).m_downLogged = {1, 1, 0, 0, 0};
    Inside(h.engine).m_ptLastMouse = {7, 8};
    h.fake.Press(65);
    h.fake.Press(kLeftButton);
    h.fake.Press(240); // beyond the sweep: not waited for
    // The releases must be scheduled beforehand, because ResetKeySlots does not return while a key
    // it sweeps is down. The times are in milliseconds, and the later one sets the 40'000
    // microseconds expected below.
    h.fake.At(20, [&] { h.fake.Release(kLeftButton); });
    h.fake.At(40, [&] { h.fake.Release(65); });

    Inside(h.engine).ResetKeySlots();

    EXPECT_GE(h.fake.ElapsedMicros(), 40'000u);
    // 240 is never released, so a wait that included it would not end.
    EXPECT_FALSE(h.fake.HangDetected());
    EXPECT_THAT(Codes(Inside(h.engine).m_held), ElementsAre(0, 0, 0, 0, 0));
    EXPECT_THAT(Codes(Inside(h.engine).m_released), ElementsAre(0, 0, 0, 0, 0));
    EXPECT_THAT(Codes(Inside(h.engine).m_downLogged), ElementsAre(1, 1, 0, 0, 0));
    EXPECT_EQ(Inside(h.engine).m_ptLastMouse, (Point{7, 8}));
}

TEST(Scanner, ResetKeySlotsStartsOverWhenALowerKeyGoesDownMeanwhile) {
    EngineHarness h;
    h.fake.Press(200);
    // While 200 is still down, 10 goes down; 200 comes up first. A wait that
    // only looked forward from 200 would miss 10.
    h.fake.At(5, [&] { h.fake.Press(10); });
    h.fake.At(10, [&] { h.fake.Release(200); });
    h.fake.At(30, [&] { h.fake.Release(10); });
    Inside(h.engine).ResetKeySlots();
    // Key 10 is down from 5 to 30 ms, while 200 comes up at 10 ms. An elapsed time of at least 30
    // ms shows that the sweep went back to the lower codes after 200 was up.
    EXPECT_GE(h.fake.ElapsedMicros(), 30'000u);
}

} // namespace
} // namespace loopdeck::testing
