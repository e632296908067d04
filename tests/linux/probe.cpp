// The probe of the end-to-end tests of the Linux edition: a plain X11 window
// that stands for the application a user works in while recording, and a
// view of the key state from outside the program under test.
//
//   loopdeck-x11-probe window LOG X Y WIDTH HEIGHT
//       maps a window titled "Loopdeck test probe" at (X, Y) and appends a
//       line to LOG for every key and button event it receives:
//         TIME KeyPress|KeyRelease KEYSYM KEYCODE
//         TIME ButtonPress|ButtonRelease BUTTON ROOT-X ROOT-Y
//         TIME MotionNotify 1 ROOT-X ROOT-Y   (moves while button 1 is down)
//         TIME MotionNotify 0 ROOT-X ROOT-Y   (moves with no button down)
//       TIME is the server's time stamp in milliseconds; KEYSYM is the
//       unshifted keysym's name ("a", "Control_L", "F1"). Runs until killed.
//   loopdeck-x11-probe down
//       prints the key codes that are down (XQueryKeymap) and the pressed
//       pointer buttons, separated by spaces, or "none"
//   loopdeck-x11-probe tap DELAY NAME...
//       presses and releases the keys with the XKB names NAME ("AD11",
//       "TLDE") one after the other, DELAY milliseconds for each, as
//       `xdotool key --delay DELAY` does: by place, where xdotool looks a
//       keysym up and may take another key that carries it on a higher level
//       (AltGr+a-umlaut for a German dead circumflex)
//   loopdeck-x11-probe take-selection NAME
//       makes a window of its own the owner of the selection NAME, as another
//       program taking it over would, prints "taken" and runs until killed
//
// Unlike GetAsyncKeyState under Wine, XQueryKeymap clears nothing, so the
// tests may ask whenever they like.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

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

int Tap(int delayMs, char** names, int count) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("loopdeck-x11-probe: cannot open the display\n", stderr);
        return 1;
    }
    XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (xkb == nullptr || XkbGetNames(display, XkbKeyNamesMask, xkb) != Success) {
        std::fputs("loopdeck-x11-probe: the keyboard has no key names\n", stderr);
        return 1;
    }
    int status = 0;
    for (int i = 0; i < count; ++i) {
        unsigned keycode = 0;
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code && keycode == 0; ++kc) {
            if (std::strncmp(xkb->names->keys[kc].name, names[i], XkbKeyNameLength) == 0)
                keycode = static_cast<unsigned>(kc);
        }
        if (keycode == 0) {
            std::fprintf(stderr, "loopdeck-x11-probe: no key named %s\n", names[i]);
            status = 1;
            continue;
        }
        XTestFakeKeyEvent(display, keycode, True, CurrentTime);
        XSync(display, False);
        usleep(static_cast<useconds_t>(delayMs) * 500);
        XTestFakeKeyEvent(display, keycode, False, CurrentTime);
        XSync(display, False);
        usleep(static_cast<useconds_t>(delayMs) * 500);
    }
    XkbFreeKeyboard(xkb, 0, True);
    XCloseDisplay(display);
    return status;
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
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                              PointerMotionMask;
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
        case MotionNotify:
            // A drag's path with button 1 down, a hover's with none.
            std::fprintf(log, "%lu MotionNotify %u %d %d\n", event.xmotion.time,
                         event.xmotion.state & Button1Mask ? 1u : 0u, event.xmotion.x_root,
                         event.xmotion.y_root);
            break;
        default:
            continue;
        }
        std::fflush(log);
    }
}

int TakeSelection(const char* name) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("loopdeck-x11-probe: cannot open the display\n", stderr);
        return 1;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(display, name, False);
    XSetSelectionOwner(display, selection, window, CurrentTime);
    std::puts(XGetSelectionOwner(display, selection) == window ? "taken" : "refused");
    std::fflush(stdout);
    for (;;) {
        XEvent event{};
        XNextEvent(display, &event);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "down") == 0)
        return ShowDown();
    if (argc >= 3 && std::strcmp(argv[1], "tap") == 0)
        return Tap(std::atoi(argv[2]), argv + 3, argc - 3);
    if (argc == 7 && std::strcmp(argv[1], "window") == 0)
        return RunWindow(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                         std::atoi(argv[6]));
    if (argc == 3 && std::strcmp(argv[1], "take-selection") == 0)
        return TakeSelection(argv[2]);
    std::fputs("usage: loopdeck-x11-probe window LOG X Y WIDTH HEIGHT | down | tap DELAY NAME... | "
               "take-selection NAME\n",
               stderr);
    return 2;
}
