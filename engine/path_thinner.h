// The pointer's path as the record tick samples it, thinned to the points
// that playback needs.
//
// A sample is left out only when both its place and its time lie within
// kPathPixels and kPathTickMs of even motion between the points kept around
// it: a straight drag at even speed keeps its two ends, a curve keeps about
// as many points as a chord within a pixel of it needs, a pause keeps the
// place where the pointer stopped (even motion from there would have moved
// it), and a pointer that stands still gives no samples at all.
//
// Kept points come out late: a sample is known to be needed only once a
// later one does not fit the even motion. The recorder therefore asks for
// the last point (Flush) before it logs any other event, so that the events
// stay in time order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/services.h"

namespace loopdeck {

struct PathPoint {
    Point at;
    std::uint32_t tick = 0; // the clock's time when it was sampled
    friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

constexpr double kPathPixels = 1.0;
constexpr std::uint32_t kPathTickMs = 10;
// Samples held back at most, ten seconds of record ticks: a longer run of
// even motion keeps its last sample, so that the work of a tick (a look at
// every sample held back) stays bounded on the longest straight drag.
constexpr std::size_t kPathMaxPending = 1000;

class CPathThinner {
public:
    // Where the pointer stands, and when: the path's start, or a point that
    // an event has fixed (a click, a key, a wheel turn). Drops what was
    // pending.
    void Anchor(Point at, std::uint32_t tick);
    // The position that the record tick read. A point to keep, if this
    // sample showed that one is needed.
    std::optional<PathPoint> Add(Point at, std::uint32_t tick);
    // The last pending sample, which the path needs to end where the
    // pointer went; it becomes the anchor. Nothing when none is pending.
    std::optional<PathPoint> Flush();

private:
    // Whether every pending sample lies on even motion from the anchor to `to`.
    bool Fits(const PathPoint& to) const;

    PathPoint m_anchor;
    std::vector<PathPoint> m_pending;
};

} // namespace loopdeck
