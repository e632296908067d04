// A process that dies while synthesis holds a key and a button down, for the
// live X11 test (tests/x11/live.sh last-resort), which then asks the X server
// whether they came up.
//
//   loopdeck_x11_last_resort HOW
//       opens the X services, installs the last-resort handlers, holds A
//       (code 65) and the middle button down, checks that the server sees
//       them down, prints "held" and then ends HOW:
//         wait       waits to be killed by a signal from outside
//         terminate  an exception that nothing catches
//         segv       a write through a null pointer
//   loopdeck_x11_last_resort down
//       prints the keycodes and buttons that are down, or "none"
#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/x11/last_resort.h"
#include "platform/x11/x11_services.h"

namespace {

std::string Down() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return "no display";
    char keys[32] = {};
    XQueryKeymap(d, keys);
    std::string down;
    for (int code = 8; code < 256; ++code) {
        if ((keys[code / 8] & (1 << (code % 8))) != 0)
            down += std::to_string(code) + " ";
    }
    Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &x, &y, &mask);
    if ((mask & Button2Mask) != 0)
        down += "button2 ";
    XCloseDisplay(d);
    return down.empty() ? "none" : down;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: loopdeck_x11_last_resort wait|terminate|segv|down\n", stderr);
        return 2;
    }
    const std::string how = argv[1];
    if (how == "down") {
        std::puts(Down().c_str());
        return 0;
    }
    std::string error;
    auto services = loopdeck::X11Services::Open(nullptr, error);
    if (!services || !loopdeck::x11::InstallLastResortRelease(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    services->SendKeyDown(65);
    services->SendMouseButton(loopdeck::kMouseMiddleDown, {});
    for (int i = 0; i < 100 && (Down() == "none" || Down().find("button2") == std::string::npos);
         ++i)
        ::usleep(20'000);
    std::printf("held %s\n", Down().c_str());
    std::fflush(stdout);
    if (how == "terminate")
        throw std::runtime_error("nothing catches this");
    if (how == "segv") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    for (;;)
        ::pause();
}
