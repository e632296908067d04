// Opens the X services, prints "ready" and keeps asking for the key state and
// the cursor and moving the pointer, as the front end's ticks and a playback
// would, until the X server goes away. With a handler (the default) the loss
// is posted to the main thread, which prints the message and exits with
// status 3, or 4 when a send still reports itself taken; with --no-handler
// the services end the process themselves.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/x11/x11_services.h"

int main(int argc, char** argv) {
    const bool handler = !(argc > 1 && std::strcmp(argv[1], "--no-handler") == 0);
    std::mutex mutex;
    std::condition_variable posted;
    std::optional<std::string> lost;
    if (handler) {
        loopdeck::X11Services::SetConnectionLostHandler([&](const std::string& message) {
            std::lock_guard lock(mutex);
            lost = message;
            posted.notify_one();
        });
    }
    std::string error;
    auto services = loopdeck::X11Services::Open(nullptr, error);
    if (!services) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        services->KeyState(65);
        services->CursorPos();
        services->SendMouseMove({10, 10});
        std::unique_lock lock(mutex);
        if (posted.wait_for(lock, std::chrono::milliseconds(10),
                            [&] { return lost.has_value(); })) {
            std::fprintf(stderr, "%s\n", lost->c_str());
            lock.unlock();
            const bool taken = services->SendKeyDown(65) || services->SendMouseMove({20, 20});
            services.reset();
            return taken ? 4 : 3;
        }
    }
}
