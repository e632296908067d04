/*
 * Simulates keyboard, mouse, timers and clock in virtual microseconds and writes what the engine
 * sends or starts as text lines that tests compare. Time moves through key queries, pauses and the
 * driving calls such as Advance and FireNext; after a move the scripted actions that have come due
 * run and may change the input. Ticks reach the attached engine through Dispatch, which refuses to
 * nest them. Keys and buttons that the engine sends go into the same key table that its queries
 * read. Logging a line can itself trigger script hooks, so the order of logging and state changes
 * matters.
 */
#include "tests/support/fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include <gtest/gtest.h>

namespace loopdeck::testing {

namespace {

// Each key query moves the clock by this much, so a loop that polls without pausing still reaches
// the moment when a scripted release is due.
constexpr std::uint64_t kQueryCostUs = 1;
// Windows runs a timer of interval 0 at its shortest period instead.
constexpr std::uint32_t kShortestTimerMs = 10;

std::string Hex(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", value);
    return buf;
}

// Members must call this by its qualified name, since FakePlatform::At hides it inside the class.
std::string At(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

} // namespace

FakePlatform::FakePlatform() = default;

// Queues an event only while watching is on and events are set to be seen, with its time moved
// back by the configured lag.
void FakePlatform::SeeKeyEvent(KeyCode code, bool down) {
    if (m_watching && m_seeKeyEvents)
        m_keyEvents.push_back({code, down, Now() - m_keyEventLag});
}

bool FakePlatform::TakeKeyEvent(KeyEvent& event) {
    if (m_keyEvents.empty())
        return false;
    event = m_keyEvents.front();
    m_keyEvents.erase(m_keyEvents.begin());
    return true;
}

// The sticky mark outlasts the release and stays until a query reads it. Scripted input also
// restarts the hang count.
void FakePlatform::Press(KeyCode code) {
    SeeKeyEvent(code, true);
    NoteInput();
    m_keys[code].down = true;
    m_keys[code].sticky = true;
    m_queries = 0;
}

void FakePlatform::Release(KeyCode code) {
    SeeKeyEvent(code, false);
    NoteInput();
    m_keys[code].down = false;
    m_queries = 0;
}

// Leaves the down state alone: for a key that was up, the next query returns 1 without the 0x8000
// bit, and the one after returns 0.
void FakePlatform::Tap(KeyCode code) {
    SeeKeyEvent(code, true);
    SeeKeyEvent(code, false);
    NoteInput();
    m_keys[code].sticky = true;
    m_queries = 0;
}

void FakePlatform::SetTickCount(std::uint32_t ms) {
    // Unsigned arithmetic may wrap here on purpose of the sum: with 5 ms elapsed and 2 wanted, the
    // base is 0xFFFFFFFD, and adding 5 gives 2 again.
    m_tickBase = ms - static_cast<std::uint32_t>(m_us / 1000);
}

void FakePlatform::At(std::uint64_t delayMs, std::function<void()> action) {
    AtMicros(delayMs * 1000, std::move(action));
}

// Actions due at the same moment run in the order they were added. Even a delay of 0 only queues
// the action; it runs at the next RunDueActions.
void FakePlatform::AtMicros(std::uint64_t delayUs, std::function<void()> action) {
    m_actions.push_back({m_us + delayUs, m_actionOrder++, std::move(action)});
    m_nextActionUs = std::min(m_nextActionUs, m_actions.back().dueUs);
    m_queries = 0;
}

// Gives 0 both for a timer that is not running and for one started with interval 0; RunningTimers
// tells them apart.
std::uint32_t FakePlatform::TimerInterval(unsigned id) const {
    auto it = m_timers.find(id);
    return it == m_timers.end() ? 0 : it->second.interval;
}

std::vector<unsigned> FakePlatform::RunningTimers() const {
    std::vector<unsigned> ids;
    for (const auto& [id, timer] : m_timers)
        ids.push_back(id);
    return ids;
}

void FakePlatform::RunDueActions() {
    // Every key query comes here: the common case, nothing due, stays cheap.
    if (m_inActions || m_us < m_nextActionUs)
        return;
    // An action may query keys or log and so come back here; the guard turns that inner call away,
    // and this loop picks up whatever has come due meanwhile.
    m_inActions = true;
    for (;;) {
        auto due = std::min_element(m_actions.begin(), m_actions.end(),
                                    [](const Action& a, const Action& b) {
                                        return a.dueUs != b.dueUs ? a.dueUs < b.dueUs
                                                                  : a.order < b.order;
                                    });
        if (due == m_actions.end() || due->dueUs > m_us)
            break;
        // Moved out and erased before the call, because the action may add others and so
        // invalidate the iterator.
        auto run = std::move(due->run);
        m_actions.erase(due);
        run();
    }
    m_nextActionUs = UINT64_MAX;
    for (const auto& action : m_actions)
        m_nextActionUs = std::min(m_nextActionUs, action.dueUs);
    m_inActions = false;
}

// A tick raised while another is still running is reported as a test failure and dropped. Every
// dispatch, even a dropped one, restarts the hang count.
void FakePlatform::Dispatch(unsigned id) {
    m_queries = 0;
    if (m_engine == nullptr)
        return;
    if (m_dispatchDepth > 0) {
        ADD_FAILURE() << "timer " << id << " reached the engine while it was still in a tick";
        return;
    }
    ++m_ticksDelivered;
    ++m_dispatchDepth;
    // Restores the depth even when the tick throws, as MaybeFail can make it do; otherwise each
    // later tick would be taken for a nested one.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_dispatchDepth};
    m_engine->OnTimer(id);
    if (m_afterTick && m_dispatchDepth == 1)
        m_afterTick();
}

// A countdown of 3 lets two calls pass and throws in the third, then stays off at 0. Callers run
// this before they change any state, so a failed call leaves nothing half done.
void FakePlatform::MaybeFail() {
    if (m_failCountdown != 0 && --m_failCountdown == 0)
        throw std::bad_alloc();
}

void FakePlatform::Advance(std::uint64_t ms) {
    const std::uint64_t target = m_us + ms * 1000;
    for (;;) {
        RunDueActions();
        if (m_inputTickDue != 0 && m_dispatchDepth == 0) {
            // The request is cleared before the tick, so the engine can ask for another from
            // inside it. The clock does not move for this tick.
            Dispatch(std::exchange(m_inputTickDue, 0u));
            continue;
        }
        // The earliest timer; on a tie an action due at the same moment runs
        // first, so the tick sees the input that the script gave.
        auto timer = std::min_element(m_timers.begin(), m_timers.end(),
                                      [](const auto& a, const auto& b) {
                                          return a.second.dueUs < b.second.dueUs;
                                      });
        std::uint64_t actionDue = UINT64_MAX;
        for (const auto& action : m_actions)
            actionDue = std::min(actionDue, action.dueUs);
        const std::uint64_t timerDue = timer == m_timers.end() ? UINT64_MAX : timer->second.dueUs;
        const std::uint64_t next = std::min(timerDue, actionDue);
        if (next > target)
            break;
        // Queries during a tick may already have carried the clock past the next due time, and it
        // must not go back.
        m_us = std::max(m_us, next);
        if (timerDue < actionDue) {
            const unsigned id = timer->first;
            // Set again before the dispatch, since the tick may stop or restart this timer.
            // Counting from the present clock means that missed periods are not made up.
            timer->second.dueUs =
                m_us + std::max(timer->second.interval, kShortestTimerMs) * std::uint64_t{1000};
            Dispatch(id);
        }
    }
    m_us = std::max(m_us, target);
    RunDueActions();
}

// Jumps the clock in one go and delivers no ticks, so timers that fall due meanwhile stay overdue
// until a later driving call.
void FakePlatform::Stall(std::uint64_t ms) {
    m_us += ms * 1000;
    RunDueActions();
}

// Delivers the tick at the present moment whether or not the timer is due, and even if it is not
// running. A running one starts a fresh period.
void FakePlatform::FireTimer(unsigned id) {
    RunDueActions();
    auto it = m_timers.find(id);
    if (it != m_timers.end())
        it->second.dueUs = m_us + std::max(it->second.interval, kShortestTimerMs) * std::uint64_t{1000};
    Dispatch(id);
}

bool FakePlatform::FireNext(unsigned* firedId) {
    RunDueActions();
    if (m_timers.empty())
        return false;
    auto timer = std::min_element(m_timers.begin(), m_timers.end(), [](const auto& a, const auto& b) {
        return a.second.dueUs < b.second.dueUs;
    });
    const unsigned id = timer->first;
    // Copied, because the actions run below may stop or restart the timer and leave the iterator
    // dangling.
    const std::uint64_t due = timer->second.dueUs;
    // Let the script's actions up to that moment happen first.
    while (m_us < due) {
        std::uint64_t actionDue = UINT64_MAX;
        for (const auto& action : m_actions)
            actionDue = std::min(actionDue, action.dueUs);
        // With the timer due at 20 ms and an action at 12, the clock stops at 12, runs the action,
        // then goes on to 20.
        m_us = std::min(due, std::max(m_us, actionDue));
        RunDueActions();
    }
    if (firedId != nullptr)
        *firedId = id;
    FireTimer(id);
    return true;
}

void FakePlatform::WhenLogged(std::string entry, std::function<void()> action) {
    m_whenLogged.emplace_back(std::move(entry), std::move(action));
}

void FakePlatform::Record(std::string entry) {
    m_log.push_back(entry);
    // Every hook waiting for this entry runs, in the order they were set; a
    // hook may set further hooks, which wait for a later entry.
    std::vector<std::function<void()>> due;
    for (auto it = m_whenLogged.begin(); it != m_whenLogged.end();) {
        if (it->first == entry) {
            // Taken out of the list before any hook runs, as a hook may log or add hooks and so
            // change the list during the walk. Each hook therefore fires once.
            due.push_back(std::move(it->second));
            it = m_whenLogged.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& action : due)
        action();
}

std::vector<std::string> FakePlatform::LogOf(std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> out;
    for (const auto& line : m_log) {
        for (const char* prefix : prefixes) {
            // Matches at the start of the line only. The break keeps a line from appearing twice
            // when several prefixes fit it.
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
                break;
            }
        }
    }
    return out;
}

// Lists keys and buttons that the engine itself sent down and has not sent up; a scripted Release
// does not clear them.
std::vector<KeyCode> FakePlatform::SynthesisedDown() const {
    std::vector<KeyCode> codes;
    for (int c = 1; c < 256; ++c) {
        if (m_keys[c].synthDown)
            codes.push_back(static_cast<KeyCode>(c));
    }
    return codes;
}

std::uint16_t FakePlatform::KeyState(KeyCode code) {
    MaybeFail();
    ++m_allQueries;
    m_us += kQueryCostUs;
    // Runs before the state is read, so this very query sees an action that has just come due.
    RunDueActions();
    if (++m_queries > kHangLimitMs * 1000 / kQueryCostUs) {
        ADD_FAILURE() << "the engine polled the keys for " << kHangLimitMs
                      << " ms of virtual time without the script letting them come up";
        m_hangDetected = true;
        // Lets all keys up so that the polling loop can end and the test fails instead of hanging.
        for (Key& key : m_keys)
            key = Key{};
        m_queries = 0;
    }
    Key& key = m_keys[code];
    // A newly pressed and held key reads 0x8001 once and 0x8000 after that, because reading clears
    // the low bit.
    const std::uint16_t state = static_cast<std::uint16_t>((key.down ? 0x8000 : 0) | (key.sticky ? 1 : 0));
    key.sticky = false;
    return state;
}

void FakePlatform::PauseBetweenPolls() {
    MaybeFail();
    ++m_pauses;
    m_us += kPauseMs * 1000;
    // A pause counts towards the hang guard like the queries it stands for.
    m_queries += kPauseMs * 1000 / kQueryCostUs;
    RunDueActions();
    if (m_pauseHook)
        m_pauseHook();
}

void FakePlatform::MoveCursor(Point at) {
    MaybeFail();
    m_cursor = at;
    Record("cursor " + loopdeck::testing::At(at));
}

bool FakePlatform::TakeSend(const std::string& entry) {
    ++m_sends;
    // Sends count from 1, refused ones included, and the end is exclusive: from 2 until 4 refuses
    // the second and third.
    if (m_sends >= m_refuseFrom && m_sends < m_refuseUntil) {
        Record("refused " + entry);
        return false;
    }
    return true;
}


void FakePlatform::TurnWheel(std::int32_t amount, bool horizontal, bool ours) {
    if (m_watching)
        m_wheelTurns.push_back({horizontal, amount, m_cursor, Now(), ours});
}

bool FakePlatform::SendMouseWheel(bool horizontal, std::int32_t amount, Point at) {
    MaybeFail();
    const std::string entry = std::string(horizontal ? "hwheel " : "wheel ") +
                              std::to_string(amount) + " " + loopdeck::testing::At(at);
    if (!TakeSend(entry))
        return false;
    Record(entry);
    return true;
}

void FakePlatform::WatchInputEvents(bool on) {
    EXPECT_NE(on, m_watching) << "input events watched " << (on ? "twice" : "without a start");
    m_watching = on;
    // Emptied on both switches, so events from one watch never show up in the next.
    m_wheelTurns.clear();
    m_keyEvents.clear();
    m_watchLog.push_back(on ? "watch on" : "watch off");
}

bool FakePlatform::TakeWheelTurn(WheelTurn& turn) {
    if (m_wheelTurns.empty())
        return false;
    turn = m_wheelTurns.front();
    m_wheelTurns.erase(m_wheelTurns.begin());
    return true;
}


bool FakePlatform::SendMouseMove(Point to) {
    MaybeFail();
    const std::string entry = "move " + loopdeck::testing::At(to);
    if (!TakeSend(entry))
        return false;
    // Set before logging, so a hook on this entry already finds the cursor at its new place.
    m_cursor = to;
    Record(entry);
    return true;
}

// Several inputs before the next Advance yield a single tick, since the first one uses up the
// request.
void FakePlatform::NoteInput() {
    m_inputSince = true;
    if (m_deliverInputTicks && m_inputTickAsked != 0)
        m_inputTickDue = std::exchange(m_inputTickAsked, 0);
}

void FakePlatform::TickOnInput(unsigned id, bool on) {
    if (on)
        m_inputTickAsked = id;
    else if (m_inputTickAsked == id)
        m_inputTickAsked = 0;
}

bool FakePlatform::InputSinceLastCheck() {
    ++m_inputChecks;
    return std::exchange(m_inputSince, false);
}

bool FakePlatform::SendMouseButton(std::uint32_t buttonFlag, Point at) {
    MaybeFail();
    const std::string entry = "mouse " + Hex(buttonFlag) + " " + loopdeck::testing::At(at);
    if (!TakeSend(entry))
        return false;
    NoteInput();
    Record(entry);
    const KeyCode code = ButtonOfFlag(buttonFlag);
    if (code == 0) {
        ADD_FAILURE() << "mouse event with flags " << Hex(buttonFlag);
        return true;
    }
    const bool down = buttonFlag == ButtonFlag(code, true);
    Key& key = m_keys[code];
    key.down = down;
    key.sticky = key.sticky || down;
    key.synthDown = down;
    return true;
}

// Unlike a scripted press, this queues no key event. The key state changes after the entry is
// logged, so hooks on the entry run while the old state still stands.
bool FakePlatform::SendKey(KeyCode code, bool release) {
    MaybeFail();
    const std::string entry = "key " + std::to_string(code) + (release ? " up" : " down");
    if (!TakeSend(entry))
        return false;
    Record(entry);
    NoteInput();
    Key& key = m_keys[code];
    key.down = !release;
    key.sticky = key.sticky || !release;
    key.synthDown = !release;
    return true;
}

// Reading the clock costs no virtual time, unlike a key query.
std::uint32_t FakePlatform::TickCount() {
    MaybeFail();
    return Now();
}

void FakePlatform::StartTimer(unsigned id, std::uint32_t intervalMs) {
    MaybeFail();
    const auto running = m_timers.find(id);
    // A change of interval on a running timer goes to the separate pace log and triggers no hooks;
    // a start or a restart at the same interval goes to the main log.
    if (running != m_timers.end() && running->second.interval != intervalMs)
        m_paceLog.push_back("pace " + std::to_string(id) + " " + std::to_string(intervalMs));
    else
        Record("start " + std::to_string(id) + " " + std::to_string(intervalMs));
    m_timers[id] = Timer{intervalMs, m_us + std::max(intervalMs, kShortestTimerMs) * std::uint64_t{1000}};
}

void FakePlatform::StartTimerAt(unsigned id, std::uint32_t dueTick) {
    // The signed difference survives the wrap of the tick count: at 0xFFFFFFFE, a due tick of 3
    // leaves 5 ms. A tick already past gives 0, which StartTimer stretches to the shortest period.
    const auto left = static_cast<std::int32_t>(dueTick - Now());
    StartTimer(id, left > 0 ? static_cast<std::uint32_t>(left) : 0);
}

void FakePlatform::StopTimer(unsigned id) {
    MaybeFail();
    // Logged even when the timer was not running, and before it is removed.
    Record("stop " + std::to_string(id));
    m_timers.erase(id);
}

void FakePlatform::PlayBeep(Beep kind) {
    MaybeFail();
    switch (kind) {
    case Beep::Ok: Record("beep ok"); break;
    case Beep::IconError: Record("beep error"); break;
    case Beep::IconQuestion: Record("beep question"); break;
    }
}

// Calls must alternate between on and off; a repeated one fails the test but is still logged.
void FakePlatform::SetFineTiming(bool on) {
    if (on == m_fineTiming)
        ADD_FAILURE() << "fine timing turned " << (on ? "on" : "off") << " twice in a row";
    m_fineTiming = on;
    m_timingLog.push_back(on ? "timing fine" : "timing coarse");
}

void FakePlatform::EnableSettings(bool enable) {
    m_settingsEnabled = enable;
    Record(enable ? "settings on" : "settings off");
}

} // namespace loopdeck::testing
