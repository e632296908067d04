// A random user against the engine: seeded key and button presses, taps,
// combinations, cursor moves, Clean, hotkey picks and loaded macros, with the
// timers firing as they fall due. After every tick the engine must still
// hold its invariants:
//  - every macro is owned once: in the store or current, never both, never null;
//  - the mode flags agree with the running timers and the settings controls;
//  - back in Idle, nothing that playback pressed is still down, and while
//    Playing the keys it holds are exactly those in m_pressedKeys;
//  - a playback sends its macro's first event first, also when the macro was
//    stopped in the middle of a cycle before.
//
// The run is the same every time unless LOOPDECK_SEED=random asks for a new
// one; LOOPDECK_SEED=<n> replays one run (the seed is printed), and
// LOOPDECK_MODEL_TICKS=<n> sets its length.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"

namespace loopdeck::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kDefaultTicks = 40'000;
#else
constexpr std::uint64_t kDefaultTicks = 300'000;
#endif

constexpr std::uint64_t kDefaultSeed = 20'240'611;

std::uint64_t Seed() {
    const char* text = std::getenv("LOOPDECK_SEED");
    if (text == nullptr || *text == '\0')
        return kDefaultSeed;
    if (std::string(text) == "random")
        return std::random_device{}();
    return std::strtoull(text, nullptr, 10);
}

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    return std::strtoull(text, nullptr, 10);
}

// Keys the random user presses: the three buttons, a modifier, a few letters,
// and the default setup and clean keys, so that combinations repeat often
// enough to hit triggers.
constexpr KeyCode kKeys[] = {1, 2, 4, 17, 65, 66, 67, 144, 145};
constexpr Point kSpots[] = {{10, 10}, {10, 12}, {200, 150}, {640, 480}};
constexpr KeyCode kButtons[] = {1, 2, 4};

class RandomUser {
public:
    RandomUser(EngineHarness& h, std::uint64_t seed) : m_h(h), m_rng(seed) {}

    void Run(std::uint64_t ticks) {
        m_h.engine.Start();
        Check("start");
        for (m_tick = 0; m_tick < ticks && !::testing::Test::HasFailure(); ++m_tick) {
            Act();
            if (::testing::Test::HasFailure())
                break;
            const bool wasRecording = Inside(m_h.engine).m_bRecording;
            unsigned id = 0;
            if (!m_h.fake.FireNext(&id)) {
                ADD_FAILURE() << "no timer runs";
                break;
            }
            if (wasRecording && !Inside(m_h.engine).m_bRecording)
                m_settingsLeftOff = false; // a return from Defining or Recording
            Check("the tick of timer", id);
            Count();
        }
        m_h.engine.Shutdown();
        EXPECT_THAT(m_h.fake.RunningTimers(), ::testing::IsEmpty());
        EXPECT_THAT(m_h.fake.SynthesisedDown(), ::testing::IsEmpty());
    }

    // How often each kind of moment came up, so that a run that never
    // reached a mode shows as such.
    struct Seen {
        std::uint64_t defining = 0, recording = 0, playing = 0, stopped = 0, discarded = 0,
                      refused = 0, events = 0, restartedAfterMidCycle = 0;
    };
    const Seen& Counts() const { return m_seen; }

private:
    std::size_t Rand(std::size_t n) { return static_cast<std::size_t>(m_rng() % n); }
    KeyCode AnyKey() { return kKeys[Rand(std::size(kKeys))]; }

    // Presses now-ish and releases after `hold`; every release is scheduled
    // at once, so the engine's waits for all keys up always end.
    void PressFor(std::vector<KeyCode> keys, std::uint64_t after, std::uint64_t hold) {
        m_h.fake.At(after, [this, keys] {
            for (KeyCode key : keys)
                m_h.fake.Press(key);
        });
        m_h.fake.At(after + hold, [this, keys] {
            for (KeyCode key : keys)
                m_h.fake.Release(key);
        });
        m_lastRelease = std::max(m_lastRelease, Now() + after + hold);
    }

    std::uint64_t Hold() {
        const std::uint64_t kind = Rand(100);
        if (kind < 40)
            return Rand(10); // a tap, often between two polls
        if (kind < 95)
            return 10 + Rand(120);
        return 400 + Rand(300); // long enough to span an idle tick
    }

    std::uint64_t Now() const { return m_h.fake.ElapsedMicros() / 1000; }

    void Act() {
        const std::uint64_t roll = Rand(1000);
        if (roll < 350) {
            return;
        } else if (roll < 650) {
            PressFor({AnyKey()}, Rand(40), Hold());
        } else if (roll < 730) {
            const Point to = kSpots[Rand(std::size(kSpots))];
            m_h.fake.At(Rand(40), [this, to] { m_h.fake.SetCursor(to); });
        } else if (roll < 790) {
            std::vector<KeyCode> keys;
            const std::uint64_t count = 2 + Rand(3);
            for (std::uint64_t i = 0; i < count; ++i)
                keys.push_back(AnyKey());
            PressFor(keys, Rand(40), Hold());
        } else if (roll < 820) {
            // Replays the playing macro's trigger, long enough to stop it:
            // together, or one key after the other across idle ticks, each
            // held until the last is down.
            if (Inside(m_h.engine).m_bPlaying && Inside(m_h.engine).m_pCurMacro) {
                const std::vector<KeyCode> keys = TriggerKeys(*Inside(m_h.engine).m_pCurMacro);
                if (keys.size() > 1 && Rand(2) == 0)
                    PressOneByOne(keys);
                else
                    PressFor(keys, Rand(20), 500 + Rand(150));
            }
        } else if (roll < 823) {
            Clean();
        } else if (roll < 826) {
            Pick();
        } else if (roll < 827) {
            ClickPick();
        } else if (roll < 828) {
            Load();
        } else if (roll < 833) {
            m_h.fake.FireTimer(TIMER_PLAY); // a play tick still queued
            Check("a queued play tick");
        } else if (roll < 853) {
            // Starts the macro that was stopped last again, often stopped in
            // the middle of a cycle.
            if (m_h.engine.IsIdle() && m_stopped != nullptr && InStore(m_stopped))
                PressFor(TriggerKeys(*m_stopped), Rand(20), 20 + Rand(100));
        }
    }

    static std::vector<KeyCode> TriggerKeys(const CMacro& macro) {
        std::vector<KeyCode> keys;
        for (KeyCode key : macro.m_keys) {
            if (key != 0)
                keys.push_back(key);
        }
        return keys;
    }

    bool InStore(const CMacro* macro) const {
        for (const auto& stored : m_h.engine.Macros()) {
            if (stored.get() == macro)
                return true;
        }
        return false;
    }

    // Each key goes down an idle tick or more after the one before; all come
    // up together once the last has been held across an idle tick.
    void PressOneByOne(const std::vector<KeyCode>& keys) {
        std::uint64_t at = Rand(20);
        for (KeyCode key : keys) {
            m_h.fake.At(at, [this, key] { m_h.fake.Press(key); });
            at += kIdleIntervalMs + Rand(200);
        }
        const std::uint64_t upAt = at + Rand(150);
        m_h.fake.At(upAt, [this, keys] {
            for (KeyCode key : keys)
                m_h.fake.Release(key);
        });
        m_lastRelease = std::max(m_lastRelease, Now() + upAt);
    }

    // The log line that sending this event leaves.
    static std::string SentLine(const MACROEVENT& event) {
        if (worksheet::IsMoveEvent(event))
            return "move " + std::to_string(event.nX) + "," + std::to_string(event.nY);
        if (IsMouseButton(event.bVk)) {
            char flag[16];
            std::snprintf(flag, sizeof flag, "0x%x",
                          static_cast<unsigned>(ButtonFlag(event.bVk, event.bDown != 0)));
            return std::string("mouse ") + flag + " " + std::to_string(event.nX) + "," +
                   std::to_string(event.nY);
        }
        return "key " + std::to_string(event.bVk) + (event.bDown ? " down" : " up");
    }

    // While a playback has sent nothing yet, the first event it sends must be
    // its macro's first.
    void CheckFirstSent() {
        if (!m_awaitFirstEvent)
            return;
        for (const std::string& line : m_h.fake.Log()) {
            if (line.rfind("key", 0) != 0 && line.rfind("mouse", 0) != 0 &&
                line.rfind("move", 0) != 0)
                continue;
            m_awaitFirstEvent = false;
            if (line != m_firstLine) {
                ADD_FAILURE() << "a playback began with \"" << line << "\", not its first event \""
                              << m_firstLine << "\""
                              << (m_restartAfterMidCycle ? " (stopped in mid-cycle before)" : "")
                              << ", tick " << m_tick;
            }
            return;
        }
    }

    void Count() {
        const CMacroEngine& e = m_h.engine;
        const int mode = Inside(e).m_bPlaying     ? 3
                         : Inside(e).m_pCurMacro  ? 2
                         : Inside(e).m_bRecording ? 1
                                                  : 0;
        if (m_mode == 3)
            CheckFirstSent();
        if (mode != m_mode) {
            if (mode == 1)
                ++m_seen.defining;
            if (mode == 2) {
                ++m_seen.recording;
                m_recordingStart = Inside(e).m_pCurMacro->m_events.size();
            }
            if (mode == 3) {
                ++m_seen.playing;
                const CMacro* macro = Inside(e).m_pCurMacro.get();
                m_restartAfterMidCycle = macro == m_stopped && m_stoppedMidCycle;
                if (m_restartAfterMidCycle)
                    ++m_seen.restartedAfterMidCycle;
                m_playing = macro;
                m_firstLine = SentLine(macro->m_events.front());
                m_awaitFirstEvent = true;
                CheckFirstSent(); // a playback that sent already in the tick that began it
            }
            if (m_mode == 3 && mode == 0) {
                ++m_seen.stopped;
                m_stopped = m_playing;
                m_stoppedMidCycle = Inside(e).m_posPlay != 0;
            }
            m_mode = mode;
        }
        for (const std::string& line : m_h.fake.Log()) {
            if (line == "beep question")
                ++m_seen.discarded;
            else if (line == "beep error")
                ++m_seen.refused;
            else if (line.rfind("key", 0) == 0 || line.rfind("mouse", 0) == 0)
                ++m_seen.events;
        }
        m_h.fake.ClearLog();
    }

    void Clean() {
        if (Inside(m_h.engine).m_bRecording)
            m_settingsLeftOff = true;
        m_h.engine.ResetAll();
        m_stopped = nullptr; // freed
        Check("Clean");
    }

    bool Tick(const char* what) {
        const bool wasRecording = Inside(m_h.engine).m_bRecording;
        unsigned id = 0;
        if (!m_h.fake.FireNext(&id)) {
            ADD_FAILURE() << "no timer runs";
            return false;
        }
        if (wasRecording && !Inside(m_h.engine).m_bRecording)
            m_settingsLeftOff = false;
        Check(what, id);
        Count();
        return true;
    }

    // A click on a pick button: a record tick may log its press, and one more
    // may log its release, before the dialog handles the click.
    void ClickPick() {
        const KeyCode button = kButtons[Rand(std::size(kButtons))];
        if (m_h.fake.IsDown(button))
            return;
        m_h.fake.Press(button);
        // Let go on a schedule, so that a tick that waits for every key up
        // meanwhile sees it come up.
        m_h.fake.At(1 + Rand(60), [this, button] { m_h.fake.Release(button); });
        while (m_h.fake.IsDown(button)) {
            if (!Tick("a tick during a click"))
                return;
        }
        if (Rand(4) == 0 && !Tick("a tick after a click"))
            return;
        Pick(button);
    }

    void Pick(KeyCode pickClick = 0) {
        // The user answers once the prompt shows, that is once every key is up;
        // often with a mouse button, which may then become the setup key.
        const std::uint64_t answerAfter = 5 + Rand(20);
        const KeyCode answer = Rand(3) == 0 ? kButtons[Rand(std::size(kButtons))] : AnyKey();
        const bool recording = m_h.engine.IsRecording();
        m_h.engine.BeginKeyPick(pickClick);
        if (recording) {
            // Every press of this recording has its release before the capture.
            const auto& events = Inside(m_h.engine).m_pCurMacro->m_events;
            bool down[256] = {};
            for (std::size_t i = m_recordingStart; i < events.size(); ++i)
                down[events[i].bVk] = events[i].bDown != 0;
            for (int code = 0; code < 256; ++code) {
                if (down[code])
                    ADD_FAILURE() << "the pick left the press of " << code
                                  << " without its release, tick " << m_tick;
            }
        }
        const KeyCode code = m_h.engine.CaptureKey([&](bool prompting) {
            if (prompting)
                m_h.fake.At(answerAfter, [this, answer] { m_h.fake.Tap(answer); });
        });
        if (Rand(2) == 0)
            m_h.engine.SetSetupKey(code);
        else
            m_h.engine.SetCleanKey(code);
        m_h.engine.EndKeyPick();
        Check("a pick");
    }

    // What a worksheet load leaves: a reset, then macros read from a file,
    // which may hold repeated trigger codes, codes beyond the sweep, releases
    // without presses and macros without events.
    void Load() {
        Clean();
        const std::uint64_t macros = Rand(4);
        for (std::uint64_t m = 0; m < macros; ++m) {
            KeySlots trigger{};
            const std::size_t codes = 1 + Rand(3);
            for (std::size_t i = 0; i < codes; ++i)
                trigger[i] = Rand(20) == 0 ? KeyCode{240} : AnyKey();
            std::vector<MACROEVENT> events;
            const std::uint64_t count = Rand(5);
            for (std::uint64_t i = 0; i < count; ++i) {
                const KeyCode code = Rand(4) == 0 ? static_cast<KeyCode>(3 + Rand(4)) : AnyKey();
                events.push_back(Event(code, Rand(2) == 0, static_cast<std::int32_t>(Rand(800)),
                                       static_cast<std::int32_t>(Rand(600)),
                                       static_cast<std::uint32_t>(Rand(120))));
            }
            m_h.AddMacro(trigger, std::move(events));
        }
        Check("a load");
    }

    void Check(const char* after, unsigned id = 0) {
        const std::string broken = Broken();
        if (!broken.empty()) {
            ADD_FAILURE() << broken << "\n  after " << after
                          << (id != 0 ? " " + std::to_string(id) : std::string()) << ", tick "
                          << m_tick;
        }
    }

    template <class Codes> static std::string Join(const Codes& codes) {
        std::string text = "{";
        for (const auto& code : codes)
            text += (text.size() > 1 ? ", " : "") + std::to_string(code);
        return text + "}";
    }

    // The first invariant that does not hold, or nothing. Kept free of test
    // macros and strings on the good path: it runs after every tick.
    std::string Broken() const {
        const CMacroEngine& e = m_h.engine;

        std::vector<const CMacro*> owned;
        for (const auto& macro : Inside(e).m_macros) {
            if (!macro)
                return "a null entry in the store";
            owned.push_back(macro.get());
        }
        if (Inside(e).m_pCurMacro)
            owned.push_back(Inside(e).m_pCurMacro.get());
        std::sort(owned.begin(), owned.end());
        if (std::adjacent_find(owned.begin(), owned.end()) != owned.end())
            return "a macro is owned twice";

        std::vector<unsigned> want;
        if (Inside(e).m_bPlaying && Inside(e).m_bRecording)
            return "playing and recording at once";
        if (Inside(e).m_bPlaying) {
            want = {TIMER_IDLE, TIMER_PLAY};
            if (!Inside(e).m_pCurMacro || Inside(e).m_pCurMacro->m_events.empty())
                return "playing without events to play";
            if (Inside(e).m_posPlay >= Inside(e).m_pCurMacro->m_events.size())
                return "the play position is past the last event";
        } else if (Inside(e).m_bRecording) {
            want = {TIMER_RECORD};
        } else {
            want = {TIMER_IDLE};
            if (Inside(e).m_pCurMacro)
                return "Idle with a current macro";
        }
        const std::vector<unsigned> running = m_h.fake.RunningTimers();
        if (running != want) {
            return "timers " + Join(running) + " running while playing " +
                   std::to_string(Inside(e).m_bPlaying) + ", recording " +
                   std::to_string(Inside(e).m_bRecording);
        }
        if (m_h.fake.FineTiming() != (Inside(e).m_bRecording || Inside(e).m_bPlaying))
            return std::string("fine timing is ") + (m_h.fake.FineTiming() ? "on" : "off");
        if (m_h.fake.SettingsEnabled() != (!Inside(e).m_bRecording && !m_settingsLeftOff))
            return "the settings controls are " +
                   std::string(m_h.fake.SettingsEnabled() ? "on" : "off");

        std::vector<KeyCode> pressed(Inside(e).m_pressedKeys);
        std::sort(pressed.begin(), pressed.end());
        pressed.erase(std::unique(pressed.begin(), pressed.end()), pressed.end());
        const std::vector<KeyCode> down = m_h.fake.SynthesisedDown();
        if (down != pressed)
            return "playback left " + Join(down) + " down, m_pressedKeys holds " + Join(pressed);
        if (!Inside(e).m_bPlaying && !down.empty())
            return "not playing, yet playback left " + Join(down) + " down";
        for (KeyCode flag : Inside(e).m_downLogged) {
            if (flag > 1)
                return "a logged-press flag of " + std::to_string(flag);
        }
        if (Inside(e).m_pCurMacro && Inside(e).m_macros.capacity() == Inside(e).m_macros.size())
            return "no room in the store for the macro that is out of it";
        if (Inside(e).m_bRecording) {
            // Defining and Recording drop copies at once, the setup key's too.
            for (int i = 0; i < kSlotCount; ++i) {
                if (Inside(e).m_held[i] != 0 &&
                    std::count(Inside(e).m_held.begin(), Inside(e).m_held.end(),
                               Inside(e).m_held[i]) > 1)
                    return "code " + std::to_string(Inside(e).m_held[i]) +
                           " held twice while recording";
            }
        }
        const auto& log = m_h.fake.Log();
        if (std::count(log.begin(), log.end(), std::string("beep ok")) > 1)
            return "more than one ok beep in one step";
        return {};
    }

    EngineHarness& m_h;
    std::mt19937_64 m_rng;
    std::uint64_t m_tick = 0;
    std::uint64_t m_lastRelease = 0;
    // A Clean in Defining or Recording leaves the settings controls off until
    // the next return from Defining or Recording.
    bool m_settingsLeftOff = false;
    int m_mode = 0;
    std::size_t m_recordingStart = 0; // the first event of the recording under way
    // The playback under way and the one stopped last (compared, never
    // dereferenced once out of sight: a Clean frees them).
    const CMacro* m_playing = nullptr;
    const CMacro* m_stopped = nullptr;
    bool m_stoppedMidCycle = false;
    bool m_restartAfterMidCycle = false;
    bool m_awaitFirstEvent = false;
    std::string m_firstLine;
    Seen m_seen;
};

TEST(EngineModel, RandomUseKeepsTheInvariants) {
    const std::uint64_t seed = Seed();
    const std::uint64_t ticks = EnvNumber("LOOPDECK_MODEL_TICKS", kDefaultTicks);
    SCOPED_TRACE("reproduce with LOOPDECK_SEED=" + std::to_string(seed) +
                 " LOOPDECK_MODEL_TICKS=" + std::to_string(ticks));

    EngineHarness h;
    RandomUser user(h, seed);
    user.Run(ticks);
    EXPECT_FALSE(h.fake.HangDetected());
    const auto& seen = user.Counts();
    std::printf("engine model: seed %llu, %llu ticks: Defining %llu, Recording %llu, Playing %llu "
                "(stopped %llu, restarted after a stop in mid-cycle %llu), discarded %llu, "
                "error beeps %llu, sent events %llu\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(ticks),
                static_cast<unsigned long long>(seen.defining),
                static_cast<unsigned long long>(seen.recording),
                static_cast<unsigned long long>(seen.playing),
                static_cast<unsigned long long>(seen.stopped),
                static_cast<unsigned long long>(seen.restartedAfterMidCycle),
                static_cast<unsigned long long>(seen.discarded),
                static_cast<unsigned long long>(seen.refused),
                static_cast<unsigned long long>(seen.events));
    if (ticks >= 20'000) {
        // A run this long that never plays or records proves little.
        EXPECT_GT(seen.recording, 0u);
        EXPECT_GT(seen.playing, 0u);
        EXPECT_GT(seen.stopped, 0u);
        EXPECT_GT(seen.restartedAfterMidCycle, 0u);
    }
    if (HasFailure())
        std::printf("engine model: reproduce with LOOPDECK_SEED=%llu\n",
                    static_cast<unsigned long long>(seed));
}

} // namespace
} // namespace loopdeck::testing
