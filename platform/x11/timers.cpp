#include "platform/x11/timers.h"

#include <QTimer>

#include <limits>
#include <thread>

#include "platform/early_arm.h"

namespace loopdeck {

namespace {

// A recorded delay can exceed what QTimer takes (a signed int of
// milliseconds); such a wait is 24 days and more, so the cap changes nothing
// a user could notice.
int TimerMs(std::uint32_t intervalMs) {
    constexpr std::uint32_t kLongest = std::numeric_limits<int>::max();
    return static_cast<int>(intervalMs < kLongest ? intervalMs : kLongest);
}

} // namespace

CQtTimers::CQtTimers(QObject* parent) : QObject(parent) {}

CQtTimers::~CQtTimers() = default;

CQtTimers::Entry& CQtTimers::EntryOf(unsigned id) {
    Entry& entry = m_timers[id];
    if (entry.timer == nullptr) {
        entry.timer = new QTimer(this);
        entry.timer->setTimerType(Qt::PreciseTimer);
        connect(entry.timer, &QTimer::timeout, this, [this, id] { Fired(id); });
    }
    return entry;
}

void CQtTimers::Start(unsigned id, std::uint32_t intervalMs) {
    Entry& entry = EntryOf(id);
    entry.atMoment = false;
    entry.timer->start(TimerMs(intervalMs));
}

void CQtTimers::StartAt(unsigned id, std::chrono::steady_clock::time_point moment,
                        std::uint32_t intervalMs) {
    Entry& entry = EntryOf(id);
    entry.atMoment = true;
    entry.moment = moment;
    entry.intervalMs = intervalMs;
    // 0 when the moment is near: the wait is then made on the timer's tick,
    // not here, where the engine is still in its own tick.
    entry.timer->start(TimerMs(EarlyArmMs(moment - std::chrono::steady_clock::now())));
}

void CQtTimers::Fired(unsigned id) {
    Entry& entry = m_timers[id];
    if (entry.atMoment) {
        const auto left = entry.moment - std::chrono::steady_clock::now();
        if (const std::uint32_t armMs = EarlyArmMs(left); armMs != 0) {
            entry.timer->start(TimerMs(armMs)); // woke too early to wait it out
            return;
        }
        // At most kPreciseWaitSpan: a sleep to the moment, which the kernel
        // keeps to some tens of microseconds, where the event loop's wait
        // counts whole milliseconds.
        if (left > left.zero())
            std::this_thread::sleep_until(entry.moment);
        entry.atMoment = false;
        entry.timer->start(TimerMs(entry.intervalMs)); // later ticks as Start's
    }
    if (m_tick)
        m_tick(id);
}

void CQtTimers::Stop(unsigned id) {
    const auto found = m_timers.find(id);
    if (found != m_timers.end()) {
        found->second.timer->stop();
        found->second.atMoment = false;
    }
}

void CQtTimers::StopAll() {
    for (auto& entry : m_timers) {
        entry.second.timer->stop();
        entry.second.atMoment = false;
    }
}

void CQtTimers::TickSoon(unsigned id) {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (m_tick)
                m_tick(id);
        },
        Qt::QueuedConnection);
}

bool CQtTimers::IsRunning(unsigned id) const {
    const auto found = m_timers.find(id);
    return found != m_timers.end() && found->second.timer->isActive();
}

std::uint32_t CQtTimers::Interval(unsigned id) const {
    const auto found = m_timers.find(id);
    if (found == m_timers.end() || !found->second.timer->isActive())
        return 0;
    return found->second.atMoment ? found->second.intervalMs
                                  : static_cast<std::uint32_t>(found->second.timer->interval());
}

} // namespace loopdeck
