#include "ui/qt/qt_timers.h"

#include <QTimer>

#include <limits>

namespace loopdeck {

CQtTimers::CQtTimers(QObject* parent) : QObject(parent) {}

CQtTimers::~CQtTimers() = default;

void CQtTimers::Start(unsigned id, std::uint32_t intervalMs) {
    QTimer*& timer = m_timers[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, id] {
            if (m_tick)
                m_tick(id);
        });
    }
    // A recorded delay can exceed what QTimer takes (a signed int of
    // milliseconds); such a wait is 24 days and more, so the cap changes
    // nothing a user could notice.
    constexpr std::uint32_t kLongest = std::numeric_limits<int>::max();
    timer->start(static_cast<int>(intervalMs < kLongest ? intervalMs : kLongest));
}

void CQtTimers::Stop(unsigned id) {
    const auto found = m_timers.find(id);
    if (found != m_timers.end())
        found->second->stop();
}

void CQtTimers::StopAll() {
    for (auto& entry : m_timers)
        entry.second->stop();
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
    return found != m_timers.end() && found->second->isActive();
}

std::uint32_t CQtTimers::Interval(unsigned id) const {
    const auto found = m_timers.find(id);
    if (found == m_timers.end() || !found->second->isActive())
        return 0;
    return static_cast<std::uint32_t>(found->second->interval());
}

} // namespace loopdeck
