// Whole uses of the engine, driven by its real timers on the fake's clock:
// the user's keys are scripted at fixed times, and the test looks at the
// beeps, the timers, the recorded events and the synthesised output.
#include <algorithm>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"

namespace loopdeck::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr KeyCode kCtrl = 17;
constexpr KeyCode kF1 = 112;
constexpr KeyCode kNumLock = 144;
constexpr KeyCode kScrollLock = 145;

// Idle ticks come every 500 ms while nothing happens: a key pressed between
// two of them is seen down at the second. From the first tick that notices
// input they come every 50 ms, until 20 of them in a row have found no input
// and no key; the stop test of a playback keeps 500 ms.
struct Scenario : EngineHarness {
    Scenario() {
        engine.SetRecordMoves(false); // drags as presses; the path is tested on its own
        engine.Start(); // idle ticks at 500, 1000, 1500, ...
        fake.ClearLog();
    }
    // Script times are in ms since the start.
    void Down(std::uint64_t at, KeyCode code) {
        fake.At(Due(at), [this, code] { fake.Press(code); });
    }
    void Up(std::uint64_t at, KeyCode code) {
        fake.At(Due(at), [this, code] { fake.Release(code); });
    }
    void Tap(std::uint64_t at, KeyCode code, std::uint64_t hold = 30) {
        Down(at, code);
        Up(at + hold, code);
    }
    void Move(std::uint64_t at, Point to) {
        fake.At(Due(at), [this, to] { fake.SetCursor(to); });
    }
    void RunUntil(std::uint64_t at) { fake.Advance(Due(at)); }
    std::uint64_t Due(std::uint64_t at) const {
        const std::uint64_t now = fake.ElapsedMicros() / 1000;
        EXPECT_GE(at, now) << "the script went back in time";
        return at - now;
    }
};

struct Recorded {
    int vk, down, x, y;
    std::uint32_t delay;
};

void ExpectEvents(const std::vector<MACROEVENT>& events, const std::vector<Recorded>& want) {
    ASSERT_EQ(events.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(events[i].bVk, want[i].vk);
        EXPECT_EQ(events[i].bDown, want[i].down);
        EXPECT_EQ(events[i].nX, want[i].x);
        EXPECT_EQ(events[i].nY, want[i].y);
        EXPECT_NEAR(events[i].dwDelay, want[i].delay, 1);
    }
}

TEST(Scenario, ATypicalUseFromDefinitionToTheStopOfPlayback) {
    Scenario s;
    CMacro* older = s.AddMacro({66, 0, 0, 0, 0}, {Event(70, true)});
    s.Tap(400, kNumLock, 200); // seen down at 500, up at 1000: Defining
    s.Down(1100, kCtrl);       // record ticks every 10 ms from 1000
    s.Down(1120, kF1);
    s.Up(1150, kF1);
    s.Up(1160, kCtrl); // the trigger {Ctrl, F1} is complete at 1160
    s.Move(1200, {100, 200});
    s.Tap(1300, 65, 40); // noticed at 1300 and 1340
    s.Move(1400, {300, 400});
    s.Tap(1450, kLeftButton, 30);
    s.Tap(1700, kNumLock, 70); // the stop, noticed up at 1770
    s.RunUntil(1780);

    EXPECT_THAT(s.fake.LogOf({"beep", "settings", "start", "stop"}),
                ElementsAre("stop 50", "settings off", "beep ok", "start 100 10",   // Defining
                            "beep ok",                                              // trigger
                            "beep ok", "stop 100", "settings on", "start 50 500")); // stored
    ASSERT_EQ(Inside(s.engine).m_macros.size(), 2u);
    EXPECT_EQ(Inside(s.engine).m_macros[0].get(), older);
    CMacro* macro = Inside(s.engine).m_macros[1].get();
    EXPECT_THAT(Codes(macro->m_keys), ElementsAre(kCtrl, kF1, 0, 0, 0));
    ExpectEvents(macro->m_events, {{65, 1, 100, 200, 40},
                                   {65, 0, 100, 200, 110},
                                   {1, 1, 300, 400, 30},
                                   {1, 0, 300, 400, 290}});

    // Later the user presses and releases Ctrl+F1; idle ticks run every
    // 500 ms from the stop at 1770.
    s.fake.ClearLog();
    s.Move(2900, {5, 5});
    s.Down(3200, kCtrl);
    s.Down(3210, kF1);
    s.Up(3300, kF1);
    // Busy ticks from 2270 (the recording's input) until the 20th quiet one
    // at 3270, which finds both keys down; complete at 3320: playback.
    s.Up(3310, kCtrl);
    s.RunUntil(3369);
    EXPECT_THAT(s.fake.LogOf({"beep", "key"}), ElementsAre("beep ok"));
    s.RunUntil(3850); // the first event 50 ms after that tick, a cycle of 470 ms
    EXPECT_THAT(s.fake.LogOf({"beep", "key", "mouse", "cursor"}),
                ElementsAre("beep ok", "key 65 down", "key 65 up", "cursor 300,400",
                            "mouse 0x2 300,400", "cursor 300,400", "mouse 0x4 300,400",
                            "key 65 down"));
    EXPECT_TRUE(s.engine.IsPlaying());
    EXPECT_EQ(Inside(s.engine).m_macros.size(), 1u); // the playing macro is not in the store

    // Holding Ctrl+F1 down stops it at the next stop test that sees both
    // (every 500 ms from 3320: 4320); the beep follows once both keys are up.
    s.fake.ClearLog();
    s.Down(4100, kCtrl);
    s.Down(4110, kF1);
    s.Up(4400, kCtrl);
    s.Up(4420, kF1);
    s.fake.At(s.Due(4420), [&] { s.fake.Note("keys up"); });
    s.RunUntil(4500);
    EXPECT_THAT(s.fake.LogOf({"beep", "key", "mouse", "cursor", "note"}),
                ElementsAre("key 65 up", "cursor 300,400", "mouse 0x2 300,400", "cursor 300,400",
                            "mouse 0x4 300,400", "key 65 down", // the cycle from 4310
                            "key 65 up", "note keys up", "beep error"));
    const auto& log = s.fake.Log();
    EXPECT_THAT(std::vector<std::string>(log.end() - 4, log.end()),
                ElementsAre("stop 110", "key 65 up", "note keys up", "beep error"));
    EXPECT_TRUE(s.engine.IsIdle());
    ASSERT_EQ(Inside(s.engine).m_macros.size(), 2u);
    EXPECT_EQ(Inside(s.engine).m_macros[1].get(), macro);
    EXPECT_THAT(s.fake.SynthesisedDown(), IsEmpty());
    EXPECT_THAT(s.fake.RunningTimers(), ElementsAre(TIMER_IDLE));
}

TEST(Scenario, ACancelledDefinitionLeavesTheTriggersWorking) {
    Scenario s;
    s.AddMacro({66, 0, 0, 0, 0}, {Event(70, true, 0, 0, 10), Event(70, false, 0, 0, 500)});
    s.Tap(400, kNumLock, 200); // Defining at 1000
    s.Tap(1200, kNumLock);     // cancelled at 1230
    s.Tap(1300, 66);           // a trigger: down at 1730, playback from 2230
    s.RunUntil(2300);
    EXPECT_THAT(s.fake.LogOf({"beep"}), ElementsAre("beep ok", "beep error", "beep ok"));
    EXPECT_TRUE(s.engine.IsPlaying());
    EXPECT_THAT(s.fake.LogOf({"key"}), ElementsAre("key 70 down", "key 70 up"));
    EXPECT_TRUE(s.fake.SettingsEnabled());
}

TEST(Scenario, AnExtensionAppendsAfterTheOldEventsAndRestampsTheOldLast) {
    Scenario s;
    CMacro* macro =
        s.AddMacro({65, 0, 0, 0, 0}, {Event(66, true, 0, 0, 20), Event(66, false, 0, 0, 900)});
    s.Tap(400, kNumLock, 200); // Defining at 1000
    s.Down(1100, 65);          // its trigger, let go at 1200
    s.Up(1200, 65);
    s.Tap(1500, 67, 20); // 300 ms after the trigger came up
    s.Tap(1800, kNumLock);
    s.RunUntil(1900);

    EXPECT_THAT(s.fake.LogOf({"beep"}), ElementsAre("beep ok", "beep error", "beep ok"));
    ASSERT_EQ(Inside(s.engine).m_macros.size(), 1u);
    EXPECT_EQ(Inside(s.engine).m_macros[0].get(), macro);
    ExpectEvents(macro->m_events,
                 {{66, 1, 0, 0, 20}, {66, 0, 0, 0, 300}, {67, 1, 0, 0, 20}, {67, 0, 0, 0, 310}});
}

TEST(Scenario, TheCleanKeyDiscardsAnExtensionWithTheOldEvents) {
    Scenario s;
    s.AddMacro({65, 0, 0, 0, 0}, {Event(66, true, 0, 0, 20), Event(66, false, 0, 0, 900)});
    CMacro* other = s.AddMacro({68, 0, 0, 0, 0}, {Event(69, true)});
    s.Tap(400, kNumLock, 200);
    s.Tap(1100, 65);
    s.Tap(1300, 67);
    s.Tap(1500, kScrollLock);
    s.Tap(1700, 65); // no macro has this trigger now
    s.RunUntil(2600);

    EXPECT_THAT(s.fake.LogOf({"beep"}), ElementsAre("beep ok", "beep error", "beep question"));
    ASSERT_EQ(Inside(s.engine).m_macros.size(), 1u);
    EXPECT_EQ(Inside(s.engine).m_macros[0].get(), other);
    EXPECT_TRUE(s.engine.IsIdle());
}

// The recorder keeps the drag's path as further presses of the held button;
// playback sends one press, moves the pointer with the button down along the
// path, and sends one release.
TEST(Scenario, ADragPlaysAsOnePressAMoveAlongThePathAndOneRelease) {
    Scenario s;
    s.Tap(400, kNumLock, 200);
    s.Tap(1100, 68); // trigger {68}
    s.Move(1200, {10, 10});
    s.Down(1300, kLeftButton);
    s.Move(1350, {20, 20});
    s.Move(1400, {30, 30});
    s.Move(1445, {40, 40}); // after the last tick that sees the button down
    s.Up(1450, kLeftButton);
    s.Tap(1600, kNumLock);
    s.RunUntil(1700);
    ASSERT_EQ(Inside(s.engine).m_macros.size(), 1u);
    CMacro* macro = Inside(s.engine).m_macros[0].get();
    ExpectEvents(macro->m_events,
                 {{1, 1, 10, 10, 50}, {1, 1, 20, 20, 50}, {1, 1, 30, 30, 50}, {1, 0, 40, 40, 180}});

    s.fake.ClearLog();
    s.Tap(1800, 68);
    s.fake.WhenLogged("move 30,30", [&] {
        EXPECT_THAT(Codes(Inside(s.engine).m_pressedKeys), ElementsAre(1));
        EXPECT_THAT(s.fake.SynthesisedDown(), ElementsAre(kLeftButton));
    });
    s.fake.WhenLogged("mouse 0x4 40,40",
                      [&] { EXPECT_THAT(Inside(s.engine).m_pressedKeys, IsEmpty()); });
    s.RunUntil(3000);
    const auto sent = s.fake.LogOf({"cursor", "mouse", "move"});
    ASSERT_GE(sent.size(), 6u);
    EXPECT_THAT(std::vector<std::string>(sent.begin(), sent.begin() + 6),
                ElementsAre("cursor 10,10", "mouse 0x2 10,10", "move 20,20", "move 30,30",
                            "cursor 40,40", "mouse 0x4 40,40"));
}

TEST(Scenario, AKeyHeldAtTheStopStaysDownAcrossCyclesAndIsReleasedOncePerPress) {
    Scenario s;
    s.Tap(400, kNumLock, 200);
    s.Tap(1100, kF1); // trigger {F1}
    s.Down(1300, kCtrl);
    s.Tap(1350, 65);
    s.Tap(1500, kNumLock); // the stop, with Ctrl still down
    s.Up(1600, kCtrl);     // the stop waits for it
    s.RunUntil(1700);
    ASSERT_EQ(Inside(s.engine).m_macros.size(), 1u);
    EXPECT_THAT(Inside(s.engine).m_macros[0]->m_events.size(), 3u); // Ctrl down, 65 down, 65 up

    s.fake.ClearLog();
    // Down at the idle tick at 2100, complete at the busy tick at 2150:
    // playback in cycles of 230 ms, its stop test every 500 ms from 2150.
    s.Tap(1800, kF1);
    s.Down(3400, kF1); // the stop, at the stop test at 3650
    s.Up(3700, kF1);
    s.RunUntil(3800);

    const auto& log = s.fake.Log();
    const auto count = [&](const char* entry) { return std::count(log.begin(), log.end(), entry); };
    EXPECT_EQ(count("key 17 down"), 7); // 2200, 2430, 2660, 2890, 3120, 3350, 3580
    EXPECT_EQ(count("key 17 up"), 7);
    EXPECT_THAT(s.fake.LogOf({"key 17 up", "beep error"}),
                ElementsAre("key 17 up", "key 17 up", "key 17 up", "key 17 up", "key 17 up",
                            "key 17 up", "key 17 up", "beep error"));
    EXPECT_THAT(s.fake.SynthesisedDown(), IsEmpty());
}

TEST(Scenario, PlaybackThatHoldsItsOwnTriggerStopsItself) {
    Scenario s;
    CMacro* macro = s.AddMacro({kCtrl, 65, 0, 0, 0},
                               {Event(kCtrl, true, 0, 0, 100), Event(65, true, 0, 0, 2000),
                                Event(65, false, 0, 0, 0), Event(kCtrl, false, 0, 0, 0)});
    s.Down(400, kCtrl);
    s.Tap(420, 65);
    s.Up(460, kCtrl); // down at 500, complete at 1000: playback
    s.RunUntil(1600);

    // The idle tick at 1500 finds Ctrl and 65 down, pressed by the playback.
    EXPECT_THAT(s.fake.LogOf({"beep", "key"}), ElementsAre("beep ok", "key 17 down", "key 65 down",
                                                           "key 65 up", "key 17 up", "beep error"));
    EXPECT_TRUE(s.engine.IsIdle());
    EXPECT_EQ(Inside(s.engine).m_macros.back().get(), macro);
}

TEST(Scenario, TwoMacrosWithTheSameTriggerTakeTurns) {
    Scenario s;
    s.AddMacro({66, 0, 0, 0, 0}, {Event(70, true, 0, 0, 50), Event(70, false, 0, 0, 1000)});
    s.AddMacro({66, 0, 0, 0, 0}, {Event(71, true, 0, 0, 50), Event(71, false, 0, 0, 1000)});
    s.Tap(400, 66);   // down at 500, the first plays from 1000
    s.Down(1400, 66); // held at 1500: stopped
    s.Up(1600, 66);
    s.Tap(1800, 66);  // down at 2000, the second plays from 2500
    s.Down(2900, 66); // held at 3000: stopped
    s.Up(3100, 66);
    s.Tap(3300, 66); // down at 3500, the first again from 4000
    s.RunUntil(4200);
    EXPECT_THAT(s.fake.LogOf({"key", "beep"}),
                ElementsAre("beep ok", "key 70 down", "key 70 up", "beep error", //
                            "beep ok", "key 71 down", "key 71 up", "beep error", //
                            "beep ok", "key 70 down", "key 70 up"));
}

// --- hotkeys right after other input ------------------------------------------

// One timeline of the user's keys in Idle, with the macros in the store. The
// times are ms since the engine started; its quiet idle ticks fall at 500,
// 1000, ... until one notices input.
struct Press {
    std::uint64_t at;
    KeyCode code;
    std::uint64_t hold;
    int jitter = 0; // the cursor moves one pixel every 10 ms while the key is down
};

struct TimelineCase {
    const char* name;
    std::vector<std::pair<KeySlots, std::vector<MACROEVENT>>> macros;
    std::vector<Press> presses;
    std::vector<std::string> beeps; // up to the end of the timeline
    bool defining = false;          // else: the first macro plays (or played) at the end
    std::uint64_t latestStart = 0;  // the action's beep at the latest this long after the last release
    bool inputTicks = false;        // the platform ticks at input, as X11 does
};

class HotkeyTimeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(HotkeyTimeline, TheHotkeyIsTakenAloneAndActsSoonAfterItsRelease) {
    const TimelineCase& c = GetParam();
    Scenario s;
    s.fake.DeliverInputTicks(c.inputTicks);
    for (const auto& [trigger, events] : c.macros)
        s.AddMacro(trigger, events);
    std::uint64_t lastUp = 0;
    for (const Press& p : c.presses) {
        s.Tap(p.at, p.code, p.hold);
        for (int i = 1; i <= p.jitter && 10u * i < p.hold; ++i)
            s.Move(p.at + 10u * i, {100 + (i % 2), 100});
        lastUp = std::max(lastUp, p.at + p.hold);
    }
    std::uint64_t actedAt = 0;
    s.fake.WhenLogged(c.beeps.back() == "beep ok" ? "beep ok" : "beep error",
                      [&] { actedAt = s.fake.ElapsedMicros() / 1000; });
    s.RunUntil(lastUp + 700);

    EXPECT_EQ(s.fake.LogOf({"beep"}), c.beeps);
    if (c.defining) {
        EXPECT_TRUE(s.engine.IsDefining());
    } else {
        EXPECT_FALSE(s.fake.LogOf({"key 70"}).empty()) << "the macro never played";
    }
    EXPECT_GE(actedAt, lastUp);
    EXPECT_LE(actedAt, lastUp + c.latestStart);
}

std::vector<Press> Typing(std::uint64_t from, int letters) {
    // Rolled typing: each letter goes down 60 ms after the one before and is
    // held 90 ms, so two letters are down together for a while.
    std::vector<Press> typed;
    for (int i = 0; i < letters; ++i)
        typed.push_back({from + 60u * i, static_cast<KeyCode>(65 + i), 90});
    return typed;
}

template <class... Lists> std::vector<Press> Then(std::vector<Press> first, Lists... rest) {
    (first.insert(first.end(), rest.begin(), rest.end()), ...);
    return first;
}

const std::vector<MACROEVENT> kPlays70 = {Event(70, true, 0, 0, 10), Event(70, false, 0, 0, 300)};
constexpr std::uint64_t kSoon = 150; // two busy ticks and the play timer's first wait

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Idle, HotkeyTimeline,
    ::testing::Values(
        // Ctrl goes down, F1 after it, Ctrl comes up before F1: one combination.
        TimelineCase{"ARolledTwoKeyTrigger", {{{kCtrl, kF1, 0, 0, 0}, kPlays70}},
                     Then(Typing(300, 3), std::vector<Press>{{700, kCtrl, 120}, {760, kF1, 130}}),
                     {"beep ok"}, false, kSoon},
        // Ten letters typed, the last up at 1030; 100 ms later five keys.
        TimelineCase{"AFiveKeyTriggerRightAfterTyping",
                     {{{kCtrl, 16, 18, kF1, 113}, kPlays70}},
                     Then(Typing(400, 10),
                          std::vector<Press>{{1130, kCtrl, 200}, {1140, 16, 190}, {1150, 18, 180},
                                             {1160, kF1, 170}, {1170, 113, 160}}),
                     {"beep ok"}, false, kSoon},
        // The click and the setup key, 100 ms apart, fall into one quiet
        // period: the quiet tick at 500 sees the click, the busy ticks after
        // it tell the setup key apart.
        TimelineCase{"TheSetupKeyAlone100MsAfterAClick", {},
                     {{400, kLeftButton, 30}, {530, kNumLock, 50}}, {"beep ok"}, true, kSoon},
        TimelineCase{"TheSetupKeyAlone100MsAfterAClickSeenByABusyTick", {},
                     Then(Typing(200, 2), std::vector<Press>{{700, kLeftButton, 40},
                                                             {840, kNumLock, 40}}),
                     {"beep ok"}, true, kSoon},
        // A trigger 100 ms after a click, while input arrives.
        TimelineCase{"ATrigger100MsAfterAClick", {{{kF1, 0, 0, 0, 0}, kPlays70}},
                     Then(Typing(200, 2), std::vector<Press>{{700, kLeftButton, 40},
                                                             {840, kF1, 40}}),
                     {"beep ok"}, false, kSoon},
        // Held while the cursor jitters by a pixel, the button stays one
        // key: the one-button trigger still matches.
        TimelineCase{"AHeldButtonWhoseCursorJitters", {{{kLeftButton, 0, 0, 0, 0}, kPlays70}},
                     Then(Typing(200, 2), std::vector<Press>{{600, kLeftButton, 300, 29}}),
                     {"beep ok"}, false, kSoon},
        // Quiet for over a second before the trigger: the quiet tick at 2000
        // sees it down, the busy tick after it complete.
        TimelineCase{"ATriggerAfterASecondOfQuiet", {{{kF1, 0, 0, 0, 0}, kPlays70}},
                     Then(Typing(200, 2), std::vector<Press>{{1950, kF1, 40}}),
                     {"beep ok"}, false, 600},
        // A click and then the hotkey, 100 ms after it came up, all between
        // the quiet ticks at 500 and 1000, which would see them as one
        // combination: the platform's tick at the click looks at once.
        TimelineCase{"ATrigger100MsAfterAQuickClickInOneQuietPeriod",
                     {{{kCtrl, kF1, 0, 0, 0}, kPlays70}},
                     {{600, kLeftButton, 1}, {701, kCtrl, 200}, {705, kF1, 190}},
                     {"beep ok"}, false, kSoon, true},
        TimelineCase{"TheSetupKeyAlone100MsAfterAHeldClickInOneQuietPeriod", {},
                     {{560, kLeftButton, 80}, {740, kNumLock, 200}},
                     {"beep ok"}, true, kSoon, true}),
    CaseName());
// clang-format on

// The busy pace lasts about a second after the last input, and comes back
// with the next.
TEST(IdlePace, BusyFromTheFirstInputUntilTwentyQuietTicksThenQuietAgain) {
    Scenario s;
    s.Tap(300, 65); // noticed at the quiet tick at 500
    s.RunUntil(560);
    EXPECT_EQ(s.fake.TimerInterval(TIMER_IDLE), kIdleBusyIntervalMs);
    s.RunUntil(1490); // busy ticks from 550 on find nothing: the 19th at 1450
    EXPECT_EQ(s.fake.TimerInterval(TIMER_IDLE), kIdleBusyIntervalMs);
    s.RunUntil(1510); // the 20th
    EXPECT_EQ(s.fake.TimerInterval(TIMER_IDLE), kIdleIntervalMs);
    EXPECT_THAT(s.fake.PaceLog(), ElementsAre("pace 50 50", "pace 50 500"));

    // A key held without input keeps it busy until its release is seen.
    s.Down(2100, 66); // seen at the quiet tick at 2500, and held on
    s.RunUntil(4500);
    EXPECT_EQ(s.fake.TimerInterval(TIMER_IDLE), kIdleBusyIntervalMs);
    const auto ticksBefore = s.fake.TicksDelivered();
    s.RunUntil(5000);
    EXPECT_EQ(s.fake.TicksDelivered() - ticksBefore, 10u);
}

// A key goes down only with input: a tick after none, with no key in a
// slot, asks about no key, and the first input brings the sweep back at the
// next tick, which finds a tap already over by its pressed-since bit.
TEST(IdlePace, ATickAfterNoInputAsksAboutNoKey) {
    Scenario s;
    s.AddMacro({kF1, 0, 0, 0, 0}, kPlays70);
    s.RunUntil(1010);
    const auto queries = s.fake.AllKeyQueries();
    s.RunUntil(3010); // the quiet ticks at 1500 to 3000
    EXPECT_EQ(s.fake.AllKeyQueries(), queries);
    s.Tap(3100, kF1, 40); // over before the quiet tick at 3500
    s.RunUntil(3560);
    EXPECT_GT(s.fake.AllKeyQueries(), queries);
    EXPECT_TRUE(s.engine.IsPlaying());
}

// The busy pace sweeps at every tick, input or not: Wine reports a key
// tapped right after another to no question but the sweep's.
TEST(IdlePace, EveryBusyTickSweepsEveryKeyWithoutInput) {
    Scenario s;
    s.Tap(300, 65); // noticed at the quiet tick at 500; its release taken at 550
    s.RunUntil(610);
    ASSERT_EQ(s.fake.TimerInterval(TIMER_IDLE), kIdleBusyIntervalMs);
    for (const std::uint64_t tick : {650u, 700u, 750u}) {
        const auto queries = s.fake.AllKeyQueries();
        s.RunUntil(tick + 10); // no input since 500, no key in a slot
        EXPECT_GE(s.fake.AllKeyQueries() - queries, kLastSweptKey) << "the busy tick at " << tick;
    }
}

// Where the platform ticks at input (X11), the quiet pace asks for that
// tick: the first key after a quiet spell is looked at when it comes and
// brings the busy pace at once. A playback asks for none, so its own keys
// bring its stop test no sooner; back in Idle the quiet tick asks again.
TEST(IdlePace, AtTheQuietPaceTheFirstInputIsLookedAtWhenItComes) {
    Scenario s;
    s.fake.DeliverInputTicks(true);
    s.AddMacro({kF1, 0, 0, 0, 0}, kPlays70);
    EXPECT_EQ(s.fake.InputTickAsked(), TIMER_INPUT);
    s.Tap(300, 65);
    s.RunUntil(301);
    EXPECT_EQ(s.fake.TimerInterval(TIMER_IDLE), kIdleBusyIntervalMs);
    EXPECT_EQ(s.fake.InputTickAsked(), 0u);
    s.RunUntil(1360); // quiet again after twenty busy ticks without input, the last at 1350
    EXPECT_EQ(s.fake.TimerInterval(TIMER_IDLE), kIdleIntervalMs);
    EXPECT_EQ(s.fake.InputTickAsked(), TIMER_INPUT);

    s.Tap(1500, kF1, 40); // down at its input tick, complete at the busy tick at 1550
    s.RunUntil(1560);
    ASSERT_TRUE(s.engine.IsPlaying());
    // Before playback's first key at 1600, which would use a request up.
    EXPECT_EQ(s.fake.InputTickAsked(), 0u) << "asked for as playback began";
    s.RunUntil(2540);
    EXPECT_FALSE(s.fake.LogOf({"key 70 down"}).empty());
    EXPECT_EQ(s.fake.InputTickAsked(), 0u);
    EXPECT_TRUE(s.engine.IsPlaying());

    s.Down(2600, kF1); // held at the stop test at 3050
    s.Up(3100, kF1);
    // Idle again from 3100; the idle tick at 3550 finds the input of the
    // stop and takes the busy pace, quiet again after twenty ticks.
    s.RunUntil(4540);
    EXPECT_TRUE(s.engine.IsIdle());
    EXPECT_EQ(s.fake.InputTickAsked(), 0u);
    s.RunUntil(4560);
    EXPECT_EQ(s.fake.InputTickAsked(), TIMER_INPUT);
}

// The stop test keeps its quiet pace while a macro plays: a macro that
// presses its own trigger stops at the first stop test after playback began,
// 500 ms on, whatever input arrives; the trigger held by the user stops it
// the same way.
struct StopCase {
    const char* name;
    std::vector<MACROEVENT> events;
    std::vector<Press> presses; // after the trigger {F1} at 400
    std::uint64_t stopsAt;      // the stop test that stops it, in ms since the start
};

class StopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTest, RunsEvery500MsAndStopsAtTheFirstThatSeesTheTrigger) {
    const StopCase& c = GetParam();
    Scenario s;
    s.AddMacro({kF1, 0, 0, 0, 0}, c.events);
    s.Tap(400, kF1, 40); // down at 500, complete at 550: playback, stop tests at 1050, 1550, ...
    for (const Press& p : c.presses)
        s.Tap(p.at, p.code, p.hold);
    // Every play tick stops its timer too; the last stop is the playback's.
    std::uint64_t stoppedAt = 0;
    std::function<void()> onStop = [&] {
        stoppedAt = s.fake.ElapsedMicros() / 1000;
        s.fake.WhenLogged("stop 110", onStop);
    };
    s.fake.WhenLogged("stop 110", onStop);
    s.RunUntil(600);
    EXPECT_EQ(s.fake.TimerInterval(TIMER_IDLE), kIdleIntervalMs);
    s.RunUntil(c.stopsAt + 300);
    EXPECT_EQ(stoppedAt, c.stopsAt);
    EXPECT_TRUE(s.engine.IsIdle());
    EXPECT_THAT(s.fake.SynthesisedDown(), IsEmpty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Playing, StopTest,
    ::testing::Values(
        // Presses F1 for 10 ms in each 200 ms cycle: the first stop test sees it.
        StopCase{"AMacroThatPressesItsOwnTrigger",
                 {Event(kF1, true, 0, 0, 10), Event(kF1, false, 0, 0, 190)}, {}, 1050},
        // Typing while it plays changes nothing; the user's F1 held across the
        // test at 1550 stops it.
        StopCase{"APlayingMacroStoppedByItsTrigger",
                 {Event(70, true, 0, 0, 10), Event(70, false, 0, 0, 190)},
                 {{700, 65, 40}, {760, 66, 40}, {1400, kF1, 200}}, 1550}),
    CaseName());
// clang-format on

} // namespace
} // namespace loopdeck::testing
