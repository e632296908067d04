#include "engine/path_thinner.h"

#include <algorithm>
#include <cmath>

namespace loopdeck {

namespace {

struct Vec {
    double x = 0;
    double y = 0;
};

Vec Of(Point p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

Vec Lerp(Point from, Point to, double f) {
    const Vec a = Of(from);
    const Vec b = Of(to);
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

double DistanceToSegment(Vec p, Vec a, Vec b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double f = 0;
    if (length2 > 0)
        f = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + f * dx), p.y - (a.y + f * dy));
}

} // namespace

void CPathThinner::Anchor(Point at, std::uint32_t tick) {
    m_anchor = {at, tick};
    m_pending.clear();
}

bool CPathThinner::Fits(const PathPoint& to) const {
    // Times as differences from the anchor: right across a wrap of the clock.
    const double span = static_cast<double>(to.tick - m_anchor.tick);
    for (const PathPoint& s : m_pending) {
        const double t = static_cast<double>(s.tick - m_anchor.tick);
        if (span <= 0)
            return false;
        // Even motion within a tick of the sample's time passes within a
        // pixel of its place.
        const double from = std::max(0.0, t - kPathTickMs) / span;
        const double until = std::min(span, t + kPathTickMs) / span;
        if (DistanceToSegment(Of(s.at), Lerp(m_anchor.at, to.at, from),
                              Lerp(m_anchor.at, to.at, until)) > kPathPixels)
            return false;
    }
    return true;
}

std::optional<PathPoint> CPathThinner::Add(Point at, std::uint32_t tick) {
    const Point last = m_pending.empty() ? m_anchor.at : m_pending.back().at;
    if (at == last)
        return std::nullopt; // standing still
    const PathPoint sample{at, tick};
    if (m_pending.size() < kPathMaxPending && Fits(sample)) {
        m_pending.push_back(sample);
        return std::nullopt;
    }
    // The last pending sample is needed; it starts the next stretch. Every
    // sample before it fitted the motion to it when it came.
    const std::optional<PathPoint> kept = Flush();
    m_pending.push_back(sample);
    return kept;
}

std::optional<PathPoint> CPathThinner::Flush() {
    if (m_pending.empty())
        return std::nullopt;
    const PathPoint kept = m_pending.back();
    Anchor(kept.at, kept.tick);
    return kept;
}

} // namespace loopdeck
