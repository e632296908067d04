/*
 * Backs the engine's clock and poll pause with the standard library alone.
 */
#include "platform/headless/headless_services.h"

#include <chrono>
#include <thread>

namespace loopdeck {

std::uint32_t HeadlessServices::TickCount() {
    using namespace std::chrono;
    // The steady clock's epoch is unspecified, so only differences between readings mean anything.
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms); // wraps like the Windows tick count
}

void HeadlessServices::PauseBetweenPolls() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

} // namespace loopdeck
