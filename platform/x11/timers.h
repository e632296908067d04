// The engine's three timers on Qt's event loop. Each id gets its own precise
// QTimer: the record tick's 10 ms and the play tick's recorded delays would
// drift by up to 5 % on Qt's default coarse timers.
#pragma once

#include <QObject>

#include <chrono>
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
    // As Start with `intervalMs`, but the first tick comes at `moment`: the
    // QTimer is armed a little early and the rest is slept out precisely.
    void StartAt(unsigned id, std::chrono::steady_clock::time_point moment, std::uint32_t intervalMs);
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
    struct Entry {
        QTimer* timer = nullptr;
        // Set while the first tick of StartAt waits for its moment.
        bool atMoment = false;
        std::chrono::steady_clock::time_point moment;
        std::uint32_t intervalMs = 0;
    };
    Entry& EntryOf(unsigned id);
    void Fired(unsigned id);

    std::map<unsigned, Entry> m_timers;
    Tick m_tick;
};

} // namespace loopdeck
