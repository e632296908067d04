// The X11 services against a live X server (the test stage runs them under
// Xvfb): taps between two polls, held keys and buttons, input synthesised for
// another client, codes that no key carries, keymap changes, keyboard layouts
// and AltGr, Num Lock, beeps and the refusal to start where input cannot be
// watched.
//
// The other client is a second connection of this process ("peer") that types
// with XTest as xdotool does and owns a window that logs what reaches it. No
// test sleeps a fixed time: each waits, with a generous limit, for the count
// of raw events the services have taken in or for the event it expects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/key_table.h"
#include "platform/x11/x11_services.h"

namespace loopdeck {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(15);

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<KeySym> LiveRow(Display* d, unsigned keycode) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(d, static_cast<::KeyCode>(keycode), 1, &per);
    std::vector<KeySym> row(syms, syms + per);
    XFree(syms);
    return row;
}

// The keycode of the key with XKB name `name` ("AD11") in the current keymap,
// on a connection of its own so that no cached keymap answers.
unsigned KeycodeNamed(const char* name) {
    Display* d = XOpenDisplay(nullptr);
    unsigned found = 0;
    if (XkbDescPtr xkb = XkbGetMap(d, 0, XkbUseCoreKbd); xkb != nullptr) {
        if (XkbGetNames(d, XkbKeyNamesMask, xkb) == Success) {
            for (int kc = xkb->min_key_code; kc <= xkb->max_key_code && found == 0; ++kc) {
                if (std::strncmp(xkb->names->keys[kc].name, name, XkbKeyNameLength) == 0) {
                    found = static_cast<unsigned>(kc);
                }
            }
        }
        XkbFreeKeyboard(xkb, 0, True);
    }
    XCloseDisplay(d);
    return found;
}

class X11ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        m_services = X11Services::Open(nullptr, error);
        ASSERT_TRUE(m_services) << error;
        m_peer = XOpenDisplay(nullptr);
        ASSERT_NE(m_peer, nullptr);
        for (int code = 1; code <= 228; ++code) {
            m_services->KeyState(static_cast<KeyCode>(code)); // start with every latch clear
        }
    }
    void TearDown() override {
        m_services.reset();
        if (m_peer != nullptr) {
            XCloseDisplay(m_peer);
        }
    }

    X11Services& Services() { return *m_services; }

    unsigned KeycodeOf(KeySym sym) { return XKeysymToKeycode(m_peer, sym); }

    // Presses or releases a key as another client would, and waits until the
    // services have taken in the raw event.
    void PeerKey(unsigned keycode, bool press) {
        const auto before = Services().InputEventsSeen();
        XTestFakeKeyEvent(m_peer, keycode, press ? True : False, CurrentTime);
        XSync(m_peer, False);
        ASSERT_TRUE(WaitFor([&] { return Services().InputEventsSeen() > before; }));
    }
    void PeerButton(unsigned button, bool press) {
        const auto before = Services().InputEventsSeen();
        XTestFakeButtonEvent(m_peer, button, press ? True : False, CurrentTime);
        XSync(m_peer, False);
        ASSERT_TRUE(WaitFor([&] { return Services().InputEventsSeen() > before; }));
    }
    // Down for a millisecond, up again, and only then the next poll.
    void PeerTap(unsigned keycode) {
        const auto before = Services().InputEventsSeen();
        XTestFakeKeyEvent(m_peer, keycode, True, CurrentTime);
        XSync(m_peer, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        XTestFakeKeyEvent(m_peer, keycode, False, CurrentTime);
        XSync(m_peer, False);
        ASSERT_TRUE(WaitFor([&] { return Services().InputEventsSeen() >= before + 2; }));
    }

    bool NumLockOn() {
        XkbStateRec state{};
        XkbGetState(m_peer, XkbUseCoreKbd, &state);
        return (state.locked_mods & Mod2Mask) != 0;
    }

    // A window of the peer that has the focus and logs key and button events.
    Window OpenWindow() {
        const Window root = DefaultRootWindow(m_peer);
        const Window w = XCreateSimpleWindow(m_peer, root, 0, 0, 400, 300, 0, 0, 0);
        XSelectInput(m_peer, w,
                     KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                         StructureNotifyMask);
        XMapWindow(m_peer, w);
        XEvent mapped;
        EXPECT_TRUE(NextEvent(MapNotify, mapped));
        XSetInputFocus(m_peer, w, RevertToParent, CurrentTime);
        XSync(m_peer, False);
        return w;
    }
    bool NextEvent(int type, XEvent& event) {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            while (XPending(m_peer) > 0) {
                XNextEvent(m_peer, &event);
                if (event.type == type) {
                    return true;
                }
            }
            pollfd fd{ConnectionNumber(m_peer), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
        return false;
    }

    std::unique_ptr<X11Services> m_services;
    Display* m_peer = nullptr;
};

TEST_F(X11ServicesTest, TapBetweenTwoPollsIsCaughtOnce) {
    const unsigned a = KeycodeOf(XK_a);
    int caught = 0;
    int extra = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(Services().KeyState(65), 0);
        PeerTap(a);
        caught += Services().KeyState(65) != 0 ? 1 : 0;
        extra += Services().KeyState(65) != 0 ? 1 : 0;
    }
    EXPECT_EQ(caught, 20);
    EXPECT_EQ(extra, 0);
}

TEST_F(X11ServicesTest, WatchedKeysAndButtonsKeepTheServersTimes) {
    const unsigned a = KeycodeOf(XK_a);
    PeerKey(a, true); // not watched: no time kept
    PeerKey(a, false);
    Services().WatchInputEvents(true);
    PeerKey(a, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PeerKey(a, false);
    PeerButton(3, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PeerButton(3, false);
    const std::uint32_t now = Services().TickCount();
    std::vector<KeyEvent> seen;
    for (KeyEvent event; Services().TakeKeyEvent(event);) {
        seen.push_back(event);
    }
    Services().WatchInputEvents(false);
    ASSERT_EQ(seen.size(), 4u);
    const std::pair<int, bool> expected[] = {{65, true}, {65, false}, {2, true}, {2, false}};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].code, expected[i].first);
        EXPECT_EQ(seen[i].down, expected[i].second);
        EXPECT_GE(static_cast<std::int32_t>(now - seen[i].tick), 0); // never in the future
    }
    // The server's stamps, not when this thread looked: the sleeps apart.
    EXPECT_GE(seen[1].tick - seen[0].tick, 30u);
    EXPECT_LT(seen[1].tick - seen[0].tick, 60u);
    EXPECT_GE(seen[3].tick - seen[2].tick, 20u);
    EXPECT_LT(seen[3].tick - seen[2].tick, 50u);
}

TEST_F(X11ServicesTest, HeldKeysAndButtonsReadDown) {
    PeerKey(KeycodeOf(XK_Control_L), true);
    EXPECT_EQ(Services().KeyState(17), 0x8001);
    EXPECT_EQ(Services().KeyState(162), 0x8001); // Left Ctrl is both
    EXPECT_EQ(Services().KeyState(163), 0);
    EXPECT_EQ(Services().KeyState(17), 0x8000);
    PeerKey(KeycodeOf(XK_Control_L), false);
    EXPECT_EQ(Services().KeyState(17), 0);
    EXPECT_EQ(Services().KeyState(162), 0);

    struct Case {
        unsigned button;
        KeyCode code;
    };
    for (const Case c : {Case{1, 1}, Case{3, 2}, Case{2, 4}}) {
        SCOPED_TRACE(c.button);
        PeerButton(c.button, true);
        EXPECT_EQ(Services().KeyState(c.code), 0x8001);
        EXPECT_EQ(Services().KeyState(c.code), 0x8000);
        PeerButton(c.button, false);
        EXPECT_EQ(Services().KeyState(c.code), 0);
    }
}

TEST_F(X11ServicesTest, SynthesisedInputReachesAnotherClient) {
    OpenWindow();
    Services().MoveCursor({120, 80});
    EXPECT_EQ(Services().CursorPos(), (Point{120, 80}));
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(m_peer, DefaultRootWindow(m_peer), &root, &child, &x, &y, &wx, &wy, &mask);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 80);

    struct Case {
        std::uint32_t down, up;
        unsigned button;
    };
    for (const Case c :
         {Case{kMouseLeftDown, kMouseLeftUp, 1}, Case{kMouseRightDown, kMouseRightUp, 3},
          Case{kMouseMiddleDown, kMouseMiddleUp, 2}}) {
        SCOPED_TRACE(c.button);
        Services().SendMouseButton(c.down, {120, 80});
        XEvent event;
        ASSERT_TRUE(NextEvent(ButtonPress, event));
        EXPECT_EQ(event.xbutton.button, c.button);
        EXPECT_EQ(event.xbutton.x_root, 120);
        EXPECT_EQ(event.xbutton.y_root, 80);
        Services().SendMouseButton(c.up, {120, 80});
        ASSERT_TRUE(NextEvent(ButtonRelease, event));
        EXPECT_EQ(event.xbutton.button, c.button);
    }

    Services().MoveCursor({30, 40});
    EXPECT_EQ(Services().CursorPos(), (Point{30, 40}));
    Services().SendMouseButton(kMouseLeftDown, {999, 999}); // the point moves nothing
    XEvent event;
    ASSERT_TRUE(NextEvent(ButtonPress, event));
    EXPECT_EQ(event.xbutton.x_root, 30);
    EXPECT_EQ(event.xbutton.y_root, 40);
    Services().SendMouseButton(kMouseLeftUp, {999, 999});
    ASSERT_TRUE(NextEvent(ButtonRelease, event));

    struct KeyCase {
        KeyCode code;
        KeySym sym;
    };
    for (const KeyCase c : {KeyCase{65, XK_a}, KeyCase{16, XK_Shift_L}, KeyCase{13, XK_Return},
                            KeyCase{45, XK_Insert}, KeyCase{163, XK_Control_R}}) {
        SCOPED_TRACE(int(c.code));
        Services().SendKeyDown(c.code);
        ASSERT_TRUE(NextEvent(KeyPress, event));
        EXPECT_EQ(event.xkey.keycode, KeycodeOf(c.sym));
        Services().SendKeyUp(c.code);
        ASSERT_TRUE(NextEvent(KeyRelease, event));
        EXPECT_EQ(event.xkey.keycode, KeycodeOf(c.sym));
    }
}

TEST_F(X11ServicesTest, CodeThatNoKeyCarriesPlaysOnALentKeycode) {
    OpenWindow();
    const KeyCode f24 = 0x87;
    ASSERT_EQ(KeycodeOf(XK_F24), 0u) << "the test keymap carries F24 already";
    XEvent event;
    // Twice: the second press needs a keycode lent afresh, as the first was
    // given back.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press == 1 ? "the first press" : "the second press");
        const auto before = Services().InputEventsSeen();
        Services().SendKeyDown(f24);
        ASSERT_TRUE(NextEvent(KeyPress, event));
        const unsigned lent = event.xkey.keycode;
        EXPECT_EQ(LiveRow(m_peer, lent).at(0), static_cast<KeySym>(XK_F24));
        // While it is held, the code reads down from the lent key as soon as
        // its press is in, before the key table is built for the new keymap.
        ASSERT_TRUE(WaitFor([&] { return Services().InputEventsSeen() > before; }));
        EXPECT_NE(Services().KeyState(f24) & 0x8000, 0);

        Services().SendKeyUp(f24);
        ASSERT_TRUE(NextEvent(KeyRelease, event));
        EXPECT_EQ(event.xkey.keycode, lent);
        EXPECT_TRUE(WaitFor([&] {
            for (KeySym sym : LiveRow(m_peer, lent)) {
                if (sym != NoSymbol) {
                    return false;
                }
            }
            return true;
        })) << "keycode "
            << lent << " was not given back";
        ASSERT_TRUE(WaitFor([&] { return Services().InputEventsSeen() >= before + 2; }));
        EXPECT_EQ(Services().KeyState(f24) & 0x8000, 0);
    }

    // A tap on a lent keycode reads down once, also before the table has been
    // built again for the changed keymap.
    const auto seen = Services().InputEventsSeen();
    Services().SendKeyDown(f24);
    Services().SendKeyUp(f24);
    ASSERT_TRUE(WaitFor([&] { return Services().InputEventsSeen() >= seen + 2; }));
    EXPECT_NE(Services().KeyState(f24), 0);
    EXPECT_EQ(Services().KeyState(f24), 0);
    ASSERT_TRUE(NextEvent(KeyPress, event));
    ASSERT_TRUE(NextEvent(KeyRelease, event));

    // A release of a code that was never pressed sends nothing.
    Services().SendKeyUp(f24);
    Services().SendKeyDown(65);
    ASSERT_TRUE(NextEvent(KeyPress, event));
    EXPECT_EQ(event.xkey.keycode, KeycodeOf(XK_a));
    Services().SendKeyUp(65);
}

// Services that end while a key is held on a lent keycode let go of it and
// give the keycode back: the keymap is as it was before.
TEST_F(X11ServicesTest, ALentKeycodeIsGivenBackWhenTheServicesEnd) {
    OpenWindow();
    const KeyCode f24 = 0x87;
    ASSERT_EQ(KeycodeOf(XK_F24), 0u) << "the test keymap carries F24 already";
    XEvent event;
    Services().SendKeyDown(f24);
    ASSERT_TRUE(NextEvent(KeyPress, event));
    const unsigned lent = event.xkey.keycode;
    ASSERT_EQ(LiveRow(m_peer, lent).at(0), static_cast<KeySym>(XK_F24));

    m_services.reset();
    ASSERT_TRUE(NextEvent(KeyRelease, event));
    EXPECT_EQ(event.xkey.keycode, lent);
    for (KeySym sym : LiveRow(m_peer, lent)) {
        EXPECT_EQ(sym, static_cast<KeySym>(NoSymbol)) << "keycode " << lent << " was not given back";
    }
}

TEST_F(X11ServicesTest, KeymapChangesAreFollowedOncePerStorm) {
    const unsigned key = KeycodeOf(XK_a);
    auto reads = [&](KeyCode code) {
        PeerTap(key);
        const bool read = Services().KeyState(code) != 0;
        for (KeyCode c : {KeyCode{65}, KeyCode{66}, KeyCode{67}, KeyCode{81}}) {
            Services().KeyState(c);
        }
        return read;
    };
    ASSERT_TRUE(reads(65));

    // One change, and no key pressed while the table is built: the services
    // build it once the quiet time has passed, not at the next input event,
    // which would wake a thread that waited for one.
    const auto once = Services().KeymapResolutions();
    const std::string cmd = "xmodmap -e 'keycode " + std::to_string(key) + " = q Q'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto changed = Clock::now();
    EXPECT_TRUE(WaitFor([&] { return Services().KeymapResolutions() > once; }))
        << "the table was never built for the changed keymap";
    EXPECT_LT(Clock::now() - changed, std::chrono::seconds(2));
    EXPECT_TRUE(reads(81)) << "the key does not read as Q";
    EXPECT_FALSE(reads(65));

    // Thirty changes in a row, ending on C: the table is built for the last.
    const auto before = Services().KeymapResolutions();
    std::string storm = "xmodmap";
    for (int i = 0; i < 15; ++i) {
        storm += " -e 'keycode " + std::to_string(key) + " = b B' -e 'keycode " +
                 std::to_string(key) + " = " + (i == 14 ? "c C'" : "q Q'");
    }
    ASSERT_EQ(std::system(storm.c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return reads(67); })) << "the key never read as C";
    const auto builds = Services().KeymapResolutions() - before;
    std::printf("30 keymap changes, table built %llu times\n",
                static_cast<unsigned long long>(builds));
    EXPECT_GE(builds, 1u);
    EXPECT_LE(builds, 5u);

    const std::string restore = "xmodmap -e 'keycode " + std::to_string(key) + " = a A'";
    ASSERT_EQ(std::system(restore.c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return reads(65); }));
}

// The typing block reads as Windows reads it in the same layout, whichever
// layout is chosen and whichever group of several is active, and a code
// plays on its key again; AltGr is the right Alt key alone.
TEST_F(X11ServicesTest, LayoutKeysReadAndPlayByTheLayoutsCodes) {
    auto reads = [&](unsigned keycode, KeyCode code) {
        PeerTap(keycode);
        const bool read = Services().KeyState(code) != 0;
        for (int c = 1; c <= 228; ++c) {
            Services().KeyState(static_cast<KeyCode>(c));
        }
        return read;
    };
    const unsigned ad11 = KeycodeNamed("AD11"), altGr = KeycodeNamed("RALT");
    ASSERT_NE(ad11, 0u);
    ASSERT_NE(altGr, 0u);
    struct Case {
        const char* layout;
        const char* key;
        KeyCode code;
        KeyCode notCode; // what the key's keysym alone would have said, or 0
    };
    const Case cases[] = {
        {"de", "AD11", 186, 0},   {"de", "BKSL", 191, 222}, {"de", "AC11", 222, 0},
        {"de", "TLDE", 220, 0},   {"de", "AD06", 'Z', 'Y'}, {"fr", "AE04", '4', 222},
        {"fr", "AE06", '6', 189}, {"fr", "AB10", 223, 0},   {"gb", "BKSL", 222, 0},
    };
    std::string layout;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout << " " << c.key);
        if (layout != c.layout) {
            layout = c.layout;
            ASSERT_EQ(std::system(("setxkbmap " + layout).c_str()), 0);
        }
        const unsigned keycode = KeycodeNamed(c.key);
        EXPECT_TRUE(WaitFor([&] { return reads(keycode, c.code); }));
        if (c.notCode != 0) {
            PeerTap(keycode);
            EXPECT_EQ(Services().KeyState(c.notCode), 0);
        }
    }

    ASSERT_EQ(std::system("setxkbmap de"), 0);
    ASSERT_TRUE(WaitFor([&] { return reads(ad11, 186); }));
    PeerTap(altGr);
    EXPECT_NE(Services().KeyState(165), 0);
    EXPECT_EQ(Services().KeyState(18), 0) << "AltGr reads as Alt too";

    const Window window = OpenWindow();
    auto plays = [&](KeyCode code) {
        Services().SendKeyDown(code);
        Services().SendKeyUp(code);
        XEvent event;
        return NextEvent(KeyPress, event) ? event.xkey.keycode : 0u;
    };
    EXPECT_EQ(plays(186), ad11);
    EXPECT_EQ(plays(165), altGr) << "AltGr plays on the right Alt key, not a virtual one";
    XDestroyWindow(m_peer, window);

    // Two layouts: the active group's table holds, and a switch changes it.
    ASSERT_EQ(std::system("setxkbmap -layout us,de"), 0);
    XkbLockGroup(m_peer, XkbUseCoreKbd, 0);
    XSync(m_peer, False);
    EXPECT_TRUE(WaitFor([&] { return reads(ad11, 219); }));
    XkbLockGroup(m_peer, XkbUseCoreKbd, 1);
    XSync(m_peer, False);
    EXPECT_TRUE(WaitFor([&] { return reads(ad11, 186); })) << "the German group's table";
    XkbLockGroup(m_peer, XkbUseCoreKbd, 0);
    ASSERT_EQ(std::system("setxkbmap us"), 0);
    EXPECT_TRUE(WaitFor([&] { return reads(ad11, 219); }));
}

TEST_F(X11ServicesTest, KeypadFollowsNumLock) {
    const unsigned numLock = KeycodeOf(XK_Num_Lock);
    const unsigned keypad0 = KeycodeOf(XK_KP_Insert);
    if (NumLockOn()) {
        PeerTap(numLock);
    }
    ASSERT_FALSE(NumLockOn());
    PeerTap(keypad0);
    EXPECT_NE(Services().KeyState(45), 0); // Insert
    EXPECT_EQ(Services().KeyState(96), 0);

    PeerTap(numLock);
    ASSERT_TRUE(NumLockOn());
    EXPECT_NE(Services().KeyState(144), 0);
    PeerTap(keypad0);
    EXPECT_NE(Services().KeyState(96), 0); // keypad 0
    EXPECT_EQ(Services().KeyState(45), 0);

    PeerTap(numLock);
    EXPECT_FALSE(NumLockOn());
}

// A key pressed with Num Lock on and released after it went off: the
// release goes to the keycode of the press, though the key table no longer
// gives that keycode for the code, and the key does not stay down.
TEST_F(X11ServicesTest, AReleaseGoesToTheKeycodeItsPressWentTo) {
    const unsigned numLock = KeycodeOf(XK_Num_Lock);
    const unsigned keypad0 = KeycodeOf(XK_KP_Insert);
    const unsigned keypad1 = KeycodeOf(XK_KP_End);
    const Window w = OpenWindow();
    if (!NumLockOn()) {
        PeerTap(numLock);
    }
    ASSERT_TRUE(NumLockOn());
    PeerTap(keypad1); // the services read the keypad by Num Lock once they know it is on
    ASSERT_TRUE(WaitFor([&] { return Services().KeyState(97) != 0; }));

    // The window also gets the peer's taps: only keypad 0's events count.
    const auto nextOfKeypad0 = [&](int type) {
        XEvent event;
        while (NextEvent(type, event)) {
            if (event.xkey.keycode == keypad0)
                return true;
        }
        return false;
    };
    Services().SendKeyDown(96); // keypad 0
    ASSERT_TRUE(nextOfKeypad0(KeyPress));

    PeerTap(numLock);
    ASSERT_FALSE(NumLockOn());
    PeerTap(keypad1); // now End: the services know Num Lock is off
    ASSERT_TRUE(WaitFor([&] { return Services().KeyState(35) != 0; }));

    Services().SendKeyUp(96);
    EXPECT_TRUE(nextOfKeypad0(KeyRelease)) << "keypad 0 was not released";
    char keys[32] = {};
    XQueryKeymap(m_peer, keys);
    EXPECT_EQ(keys[keypad0 / 8] & (1 << (keypad0 % 8)), 0) << "keypad 0 stayed down";
    XDestroyWindow(m_peer, w);
}

TEST_F(X11ServicesTest, ThreeBeepKindsAreToldApart) {
    int xkbOpcode = 0, xkbEvent = 0, xkbError = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    ASSERT_TRUE(XkbQueryExtension(m_peer, &xkbOpcode, &xkbEvent, &xkbError, &major, &minor));
    XkbSelectEvents(m_peer, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSync(m_peer, False);

    std::vector<std::string> asked;
    std::vector<bool> sounded;
    Services().SetBeepHook([&](Beep, const char* id, bool played) {
        asked.emplace_back(id);
        sounded.push_back(played);
    });
    const Beep kinds[] = {Beep::Ok, Beep::IconError, Beep::IconQuestion};
    for (Beep kind : kinds) {
        Services().PlayBeep(kind);
        if (!sounded.back()) {
            // No sound played (no sound card here): the bell rang under the event's name.
            XEvent event;
            ASSERT_TRUE(NextEvent(xkbEvent, event));
            const auto& bell = reinterpret_cast<const XkbEvent&>(event).bell;
            ASSERT_EQ(bell.xkb_type, XkbBellNotify);
            char* name = XGetAtomName(m_peer, bell.name);
            EXPECT_EQ(std::string(name), asked.back());
            XFree(name);
        }
    }
    EXPECT_THAT(asked,
                ::testing::ElementsAre("dialog-information", "dialog-error", "window-question"));
}

// A plain X server is used whatever the environment says; without one, a
// Wayland session is named as the reason.
TEST(X11ServicesOpen, TheXServerDecidesOverTheEnvironment) {
    std::string error;
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    EXPECT_NE(X11Services::Open(nullptr, error), nullptr) << error;
    EXPECT_EQ(X11Services::Open(":4242", error), nullptr);
    EXPECT_NE(error.find("Wayland"), std::string::npos) << error;
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");

    error.clear();
    EXPECT_EQ(X11Services::Open(":4242", error), nullptr);
    EXPECT_NE(error.find(":4242"), std::string::npos) << error;
}

TEST(X11LiveKeymap, ResolvesTheKeysOfAPcKeyboard) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    int minKc = 0, maxKc = 0, per = 0;
    XDisplayKeycodes(d, &minKc, &maxKc);
    KeySym* syms = XGetKeyboardMapping(d, static_cast<::KeyCode>(minKc), maxKc - minKc + 1, &per);
    x11::KeyMapping mapping;
    mapping.minKeycode = minKc;
    mapping.maxKeycode = maxKc;
    mapping.symsPerKeycode = per;
    mapping.syms.assign(syms, syms + (maxKc - minKc + 1) * per);
    XFree(syms);
    XCloseDisplay(d);

    const x11::KeyTable table(mapping);
    std::printf("live keymap: %d of %d assigned codes resolved (Num Lock off), %d (on)\n",
                table.ResolvedCount(false), x11::KeyTable::AssignedCount(),
                table.ResolvedCount(true));
    std::vector<int> missing;
    for (int code : {8,   9,   13,  16,  17,  18,  20,  27,  32,  33,  34,  35,  36,  37,  38,
                     39,  40,  45,  46,  91,  92,  93,  106, 107, 109, 111, 144, 145, 160, 161,
                     162, 163, 164, 165, 186, 187, 188, 189, 190, 191, 192, 219, 220, 221, 222}) {
        if (table.KeycodesOf(static_cast<KeyCode>(code), false).empty()) {
            missing.push_back(code);
        }
    }
    for (int code = '0'; code <= 'Z'; code = code == '9' ? 'A' : code + 1) {
        if (table.KeycodesOf(static_cast<KeyCode>(code), false).empty()) {
            missing.push_back(code);
        }
    }
    for (int code = 0x70; code <= 0x7B; ++code) { // F1 to F12
        if (table.KeycodesOf(static_cast<KeyCode>(code), false).empty()) {
            missing.push_back(code);
        }
    }
    for (int code = 0x60; code <= 0x69; ++code) { // the keypad digits with Num Lock
        if (table.KeycodesOf(static_cast<KeyCode>(code), true).empty()) {
            missing.push_back(code);
        }
    }
    EXPECT_THAT(missing, ::testing::IsEmpty());
}

} // namespace
} // namespace loopdeck
