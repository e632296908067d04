// The engine's three timers on Qt's event loop. Each id gets its own precise
// QTimer: the record tick's 10 ms and the play tick's recorded delays would
// drift by up to 5 % on Qt's default coarse timers.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

class QTimer;

namespace loopdeck {

class CQtTimers : public QObject {
    Q_OBJECT
public:
    using Tick = std::function<void(unsigned id)>;

    explicit CQtTimers(QObject* parent = nullptr);
    ~CQtTimers() override;

    // Where the ticks go: the engine's OnTimer.
    void SetTick(Tick tick) { m_tick = std::move(tick); }

    // Arms the timer with this id, or re-arms it with the new interval.
    void Start(unsigned id, std::uint32_t intervalMs);
    // No further ticks of the id; harmless when it does not run.
    void Stop(unsigned id);
    void StopAll();
    // One tick of `id` soon, on this object's thread, whether or not a timer
    // of that id runs: the tick that the platform asks for when input comes.
    // Safe to call from any thread.
    void TickSoon(unsigned id);

    bool IsRunning(unsigned id) const;
    // The interval of a running timer, 0 when it does not run.
    std::uint32_t Interval(unsigned id) const;

private:
    std::map<unsigned, QTimer*> m_timers;
    Tick m_tick;
};

} // namespace loopdeck
