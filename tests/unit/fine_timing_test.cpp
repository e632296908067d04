// The engine asks the platform for fine timing while it records or plays and
// lets it go on every way out of those modes, so the two requests always pair.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tests/support/worksheet_exchange.h"
#include "tests/support/engine_test_access.h"
#include "worksheet/worksheet.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The mode a case starts from. Extending is a recording that begins with the trigger of a macro
// that already exists.
enum class From { Defining, Recording, Extending, Playing };

// Brings the engine into the mode the way the user does, with a macro {66}
// that holds 70 and 71 down while it plays and a macro {67} to extend.
void Reach(EngineHarness& h, From from) {
    // Neither press has a release in the macro, so leaving Playing finds both keys still down.
    h.AddMacro({66, 0, 0, 0, 0}, {Event(70, true, 0, 0, 10), Event(71, true, 0, 0, 100)});
    h.AddMacro({67, 0, 0, 0, 0}, {Event(72, true)});
    switch (from) {
    case From::Defining:
        h.EnterDefining();
        break;
    case From::Recording:
        h.EnterRecording({65});
        // Trigger 65 belongs to no macro yet, so this is a new recording; typing 68 gives it
        // something to hold when it ends.
        h.Combo({68}, TIMER_RECORD);
        break;
    case From::Extending:
        h.EnterDefining();
        // 67 is the trigger of the second macro, which turns the definition into an extension of
        // it.
        h.Combo({67}, TIMER_RECORD);
        break;
    case From::Playing:
        h.engine.Start();
        h.Combo({66}, TIMER_IDLE);
        h.fake.Advance(100);
        break;
    }
}

// One way out of one mode. The function in leave has to bring the engine to idle by itself, as the
// test does nothing more before it checks.
struct PathCase {
    const char* name;
    From from;
    std::function<void(EngineHarness&)> leave;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class FineTimingPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(FineTimingPath, IsRaisedWhenTheModeBeginsAndLoweredOnTheWayOut) {
    const PathCase& c = GetParam();
    EngineHarness h;
    Reach(h, c.from);
    ASSERT_FALSE(h.engine.IsIdle());
    // The whole log is compared, before and after the way out, so a second request in either
    // direction fails the test just as a missing one does.
    EXPECT_THAT(h.fake.TimingLog(), ElementsAre("timing fine"));
    c.leave(h);
    EXPECT_TRUE(h.engine.IsIdle());
    EXPECT_THAT(h.fake.TimingLog(), ElementsAre("timing fine", "timing coarse"));
    EXPECT_FALSE(h.fake.FineTiming());
    EXPECT_FALSE(h.fake.HangDetected());
}

void SetupKey(EngineHarness& h) {
    h.Combo({h.engine.SetupKey()}, TIMER_RECORD);
}
void CleanKey(EngineHarness& h) {
    h.Combo({h.engine.CleanKey()}, TIMER_RECORD);
}
// The trigger is let go from inside the timer call, at the moment timer 110 stops. Code after
// FireTimer would come too late for an engine that waits in that call for the keys to come up, and
// the wait would count as a hang.
void StopByTrigger(EngineHarness& h) {
    h.fake.Press(66);
    h.fake.WhenLogged("stop 110", [&h] { h.fake.Release(66); });
    h.fake.FireTimer(TIMER_IDLE);
}
void Clean(EngineHarness& h) {
    h.engine.ResetAll();
}
// The load replaces the macros while one is being recorded or played, so it has to leave the mode
// first. The sheet is minimal: the two special keys and a trigger 66 with a single press of 70.
void Load(EngineHarness& h) {
    LoadBytesInto(h.engine, "*144\r\n**145\r\n***66\r\n70,1,0,0,5\r\n");
}
void Shutdown(EngineHarness& h) {
    h.engine.Shutdown();
}
// Calls the recovery directly; no failure has to be provoked to test this way out.
void Failure(EngineHarness& h) {
    h.engine.RecoverFromFailure();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Engine, FineTimingPath,
    ::testing::Values(
        PathCase{"DefiningCancelledWithTheSetupKey", From::Defining, SetupKey},
        PathCase{"RecordingEndedWithTheSetupKey", From::Recording, SetupKey},
        PathCase{"RecordingDiscardedWithTheCleanKey", From::Recording, CleanKey},
        PathCase{"ExtendingEndedWithTheSetupKey", From::Extending, SetupKey},
        PathCase{"PlayingStoppedByItsTrigger", From::Playing, StopByTrigger},
        PathCase{"CleanWhileDefining", From::Defining, Clean},
        PathCase{"CleanWhileRecording", From::Recording, Clean},
        PathCase{"CleanWhilePlaying", From::Playing, Clean},
        PathCase{"LoadWhileRecording", From::Recording, Load},
        PathCase{"LoadWhilePlaying", From::Playing, Load},
        PathCase{"ExitWhileRecording", From::Recording, Shutdown},
        PathCase{"ExitWhilePlaying", From::Playing, Shutdown},
        PathCase{"FailureWhileDefining", From::Defining, Failure},
        PathCase{"FailureWhileRecording", From::Recording, Failure},
        PathCase{"FailureWhilePlaying", From::Playing, Failure}),
    CaseName());
// clang-format on

TEST(FineTiming, IdleAloneNeverAsksForIt) {
    EngineHarness h;
    h.AddMacro({66, 0, 0, 0, 0}); // no events: its trigger starts nothing
    h.engine.Start();
    h.Combo({66}, TIMER_IDLE);
    h.fake.Advance(2000);
    // Clean and exit are ways out of every mode, but from idle they have nothing to let go: a
    // coarse request here would have no fine one to pair with.
    h.engine.ResetAll();
    h.engine.Shutdown();
    EXPECT_THAT(h.fake.TimingLog(), IsEmpty());
}

TEST(FineTiming, StaysRaisedFromOneRecordingToTheNextPlaybackOnlyWhileEachRuns) {
    EngineHarness h;
    h.EnterRecording({65});
    h.Combo({68}, TIMER_RECORD);
    h.Combo({h.engine.SetupKey()}, TIMER_RECORD);
    h.fake.FireTimer(TIMER_IDLE);
    h.Combo({65}, TIMER_IDLE);
    ASSERT_TRUE(h.engine.IsPlaying());
    // One entry for the start of the recording, one for its end and one for the start of the
    // playback. The idle time between them is coarse.
    EXPECT_THAT(h.fake.TimingLog(), ElementsAre("timing fine", "timing coarse", "timing fine"));
    h.engine.Shutdown();
    // The first call already lowered the timing, so the log ends with four entries and not five.
    h.engine.Shutdown(); // a second way out asks nothing more
    EXPECT_THAT(h.fake.TimingLog(),
                ElementsAre("timing fine", "timing coarse", "timing fine", "timing coarse"));
}

} // namespace
} // namespace loopdeck::testing
