// Events of the pointer and the wheel, for tests.
#pragma once

#include <cstdint>

#include "engine/macro.h"

namespace loopdeck::testing {

// A pointer move to (x, y), and a wheel turn there by `amount`.
inline MACROEVENT MoveEvent(std::int32_t x, std::int32_t y, std::uint32_t delay) {
    return {0, worksheet::kPointerMove, x, y, delay};
}
inline MACROEVENT WheelEvent(worksheet::PointerKind kind, std::int32_t x, std::int32_t y,
                             std::uint32_t delay, std::int16_t amount) {
    return {0, kind, x, y, delay, amount};
}

} // namespace loopdeck::testing
