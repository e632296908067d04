// The probe of the end-to-end tests of the Linux edition: a plain X11 window
// that stands for the application a user works in while recording, and a
// view of the key state from outside the program under test.
//
//   loopdeck-x11-probe window LOG X Y WIDTH HEIGHT
//       maps a window titled "Loopdeck test probe" at (X, Y) and appends a
//       line to LOG for every key and button event it receives:
//         TIME KeyPress|KeyRelease KEYSYM KEYCODE
//         TIME ButtonPress|ButtonRelease BUTTON ROOT-X ROOT-Y
//       TIME is the server's time stamp in milliseconds; KEYSYM is the
//       unshifted keysym's name ("a", "Control_L", "F1"). Runs until killed.
//   loopdeck-x11-probe down
//       prints the key codes that are down (XQueryKeymap) and the pressed
//       pointer buttons, separated by spaces, or "none"
//
// Unlike GetAsyncKeyState under Wine, XQueryKeymap clears nothing, so the
// tests may ask whenever they like.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int ShowDown() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("loopdeck-x11-probe: cannot open the display\n", stderr);
        return 1;
    }
    char keys[32] = {};
    XQueryKeymap(display, keys);
    int count = 0;
    for (int code = 8; code < 256; ++code) {
        if ((keys[code / 8] & (1 << (code % 8))) != 0)
            std::printf(count++ == 0 ? "%d" : " %d", code);
    }
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                  &mask);
    const unsigned buttons[] = {Button1Mask, Button2Mask, Button3Mask};
    for (unsigned i = 0; i < 3; ++i) {
        if ((mask & buttons[i]) != 0)
            std::printf(count++ == 0 ? "button%u" : " button%u", i + 1);
    }
    std::puts(count == 0 ? "none" : "");
    XCloseDisplay(display);
    return 0;
}

int RunWindow(const char* logPath, int x, int y, int width, int height) {
    std::FILE* log = std::fopen(logPath, "a");
    Display* display = XOpenDisplay(nullptr);
    if (log == nullptr || display == nullptr) {
        std::fputs("loopdeck-x11-probe: cannot open the log or the display\n", stderr);
        return 1;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display, screen);
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask;
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, window, "Loopdeck test probe");
    // Without a window manager the requested place is where the window goes;
    // with one, the hints ask for the same.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display, window, &hints);
    XMapWindow(display, window);
    XFlush(display);

    for (;;) {
        XEvent event{};
        XNextEvent(display, &event);
        switch (event.type) {
        case KeyPress:
        case KeyRelease: {
            const KeySym keysym = XLookupKeysym(&event.xkey, 0);
            const char* name = keysym == NoSymbol ? "NoSymbol" : XKeysymToString(keysym);
            std::fprintf(log, "%lu %s %s %u\n", event.xkey.time,
                         event.type == KeyPress ? "KeyPress" : "KeyRelease",
                         name != nullptr ? name : "?", event.xkey.keycode);
            break;
        }
        case ButtonPress:
        case ButtonRelease:
            std::fprintf(log, "%lu %s %u %d %d\n", event.xbutton.time,
                         event.type == ButtonPress ? "ButtonPress" : "ButtonRelease",
                         event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root);
            break;
        default:
            continue;
        }
        std::fflush(log);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "down") == 0)
        return ShowDown();
    if (argc == 7 && std::strcmp(argv[1], "window") == 0)
        return RunWindow(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                         std::atoi(argv[6]));
    std::fputs("usage: loopdeck-x11-probe window LOG X Y WIDTH HEIGHT | down\n", stderr);
    return 2;
}
