#include "platform/x11/x11_services.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <canberra.h>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wheel_notches.h"
#include "platform/x11/key_latch.h"
#include "platform/x11/key_table.h"
#include "platform/x11/last_resort.h"
#include "platform/x11/session_check.h"
#include "platform/x11/sound.h"

namespace loopdeck {

namespace {

using Clock = std::chrono::steady_clock;
using x11::KeyTable;

// A keymap change arrives as a storm of notifications (xmodmap sends one per
// line, a layout switch several per key): the table is built once the storm
// has been quiet this long, or at the latest this long after it began.
constexpr auto kKeymapQuiet = std::chrono::milliseconds(20);
constexpr auto kKeymapLatest = std::chrono::milliseconds(200);

std::mutex g_lostMutex;
X11Services::ConnectionLost g_onLost;
std::once_flag g_lostOnce;

// What synthesis holds down, by X keycode and by pointer button, and the
// connection kept for releasing it when the process dies: read by signal
// handlers, so lock-free atomics and a plain descriptor only.
struct HeldInput {
    std::atomic<int> fd{-1};
    std::atomic<std::uint8_t> xtestOpcode{0};
    std::array<std::atomic<std::uint8_t>, 256> keys{};
    std::array<std::atomic<std::uint8_t>, 32> buttons{};
};
HeldInput g_held;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::uint8_t>::is_always_lock_free);

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the server is gone: nothing is held any more
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Waits until the server has carried out every request written before: a
// server that finds the connection closed may drop what it had not yet read,
// so the dying process must not go before the releases are in. A round trip
// (GetInputFocus) ends when its reply arrives, or after a second.
void AwaitServer(int fd) noexcept {
    // Opcode, unused, and the length in words in the client's byte order.
    std::uint8_t getInputFocus[4] = {43, 0, 0, 0};
    const std::uint16_t words = 1;
    std::memcpy(getInputFocus + 2, &words, sizeof words);
    WriteAll(fd, getInputFocus, sizeof getInputFocus);
    // Events and errors that come first are 32 bytes each, as the reply is.
    std::uint8_t packet[32];
    std::size_t have = 0;
    for (int waits = 0; waits < 10;) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ++waits;
            continue;
        }
        const ssize_t n = ::read(fd, packet + have, sizeof packet - have);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        have += static_cast<std::size_t>(n);
        if (have == sizeof packet) {
            if (packet[0] == 1) // X_Reply
                return;
            have = 0;
        }
    }
}

int QuietIoError(Display*) {
    return 0;
} // the exit handler below says it once

struct DisplayCloser {
    void operator()(Display* d) const {
        if (d != nullptr) {
            XCloseDisplay(d);
        }
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The codes a pointer button reads as.
std::span<const KeyCode> CodesOfButton(unsigned button) {
    static constexpr KeyCode kLeft[] = {1}, kMiddle[] = {4}, kRight[] = {2}, kX1[] = {5},
                             kX2[] = {6};
    switch (button) {
    case 1:
        return kLeft;
    case 2:
        return kMiddle;
    case 3:
        return kRight;
    case 8:
        return kX1;
    case 9:
        return kX2;
    default:
        return {};
    }
}

x11::KeyMapping ReadMapping(Display* d) {
    x11::KeyMapping mapping;
    XDisplayKeycodes(d, &mapping.minKeycode, &mapping.maxKeycode);
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(mapping.minKeycode),
                                       mapping.maxKeycode - mapping.minKeycode + 1, &per);
    if (syms == nullptr) {
        mapping.maxKeycode = mapping.minKeycode - 1;
        return mapping;
    }
    mapping.symsPerKeycode = per;
    const auto count =
        static_cast<std::size_t>((mapping.maxKeycode - mapping.minKeycode + 1) * per);
    mapping.syms.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        mapping.syms[i] = static_cast<x11::Keysym>(syms[i]);
    }
    XFree(syms);
    return mapping;
}

// The key names and the layout of XKB group `group`, for the typing block.
x11::KeyboardLayout ReadKeyboardLayout(Display* d, int group) {
    x11::KeyboardLayout keyboard;
    XkbDescPtr xkb = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (xkb == nullptr) {
        return keyboard;
    }
    if (XkbGetNames(d, XkbKeyNamesMask | XkbSymbolsNameMask, xkb) == Success &&
        xkb->names != nullptr && xkb->names->keys != nullptr) {
        keyboard.levelOne.assign(256, 0);
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
            const char* name = xkb->names->keys[kc].name;
            keyboard.keys.emplace(std::string(name, strnlen(name, XkbKeyNameLength)), kc);
            if (const int groups = XkbKeyNumGroups(xkb, kc); groups > 0) {
                keyboard.levelOne[static_cast<std::size_t>(kc)] =
                    static_cast<x11::Keysym>(XkbKeySymEntry(xkb, kc, 0, group % groups));
            }
        }
        if (xkb->names->symbols != None) {
            if (char* symbols = XGetAtomName(d, xkb->names->symbols); symbols != nullptr) {
                keyboard.layout = x11::LayoutOfGroup(symbols, group);
                XFree(symbols);
            }
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return keyboard;
}

// The modifier bit that Num Lock locks, from the modifier map and the keymap.
unsigned NumLockMask(Display* d, const x11::KeyMapping& mapping) {
    XModifierKeymap* mods = XGetModifierMapping(d);
    if (mods == nullptr) {
        return 0;
    }
    unsigned mask = 0;
    for (int mod = 0; mod < 8 && mask == 0; ++mod) {
        for (int i = 0; i < mods->max_keypermod; ++i) {
            const int kc = mods->modifiermap[mod * mods->max_keypermod + i];
            for (int level = 0; kc != 0 && level < mapping.symsPerKeycode; ++level) {
                if (mapping.At(kc, level) == XK_Num_Lock) {
                    mask = 1u << mod;
                }
            }
        }
    }
    XFreeModifiermap(mods);
    return mask;
}

} // namespace

struct X11Services::Impl {
    DisplayPtr input; // the input thread's own
    DisplayPtr synth; // synthesis, the cursor and the bell, under synthMutex
    DisplayPtr lastResort; // only ever written to raw, by ReleaseHeldInputNow
    int xiOpcode = 0;
    int xkbEventBase = 0;
    int pointerId = 0;

    std::thread thread;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> lost{false};
    std::atomic<std::uint64_t> eventsSeen{0};
    std::atomic<std::uint64_t> resolutions{0};

    x11::KeyLatch latch;
    mutable std::mutex tableMutex;
    std::shared_ptr<const KeyTable> table = std::make_shared<KeyTable>();
    std::atomic<bool> numLock{false};
    unsigned numLockMask = 0; // input thread
    int xkbGroup = 0;         // input thread: the XKB group the table was built for

    std::mutex synthMutex;
    // A lent keycode reads as its code at once, before the table is built
    // again for the changed keymap; both are read by the input thread.
    std::array<std::atomic<std::uint8_t>, 256> lentKeycode{}; // by code
    std::array<std::atomic<std::uint8_t>, 256> lentCode{};    // by keycode
    // The keycode each code's last press went to, until its release, under
    // synthMutex: the release and a press of a code already down go there.
    std::array<std::uint8_t, 256> pressedKeycode{}; // by code

    ca_context* sound = nullptr;
    x11::CSoundNotice soundNotice;
    BeepHook beepHook;
    TimerStart timerStart;
    TimerStop timerStop;
    TimerStartAt timerStartAt;
    Pause pause;
    // The id of the tick asked for at the next raw key or button event, or 0.
    std::atomic<unsigned> inputTickId{0};
    // The wheel's turns while input events are watched: taken on the input
    // thread, given out on the engine's.
    std::atomic<bool> watching{false};
    std::mutex wheelMutex;
    std::vector<WheelTurn> wheelTurns;
    // What playback has turned of each wheel, in parts of a notch (synthMutex).
    CWheelNotches sentVertical;
    CWheelNotches sentHorizontal;
    std::mutex inputTickMutex; // the backend, set on the main thread, called on the input thread
    InputTick inputTick;

    ~Impl();
    void ResolveKeymap();
    void Resync();
    void HandleEvent(XEvent& event, bool& keymapPending, Clock::time_point& firstChange,
                     Clock::time_point& lastChange);
    void Run();
    // After an XTest request on the synthesis connection, under synthMutex:
    // whether the server can have taken it. A request that Xlib refused
    // (status 0) ends as a lost display does.
    bool Sent(Status status);
    unsigned LendKeycode(KeyCode code);
    void GiveBack(unsigned keycode);
};

namespace {

void OnConnectionLost(Display* d, void* lostFlag) {
    static_cast<std::atomic<bool>*>(lostFlag)->store(true);
    std::call_once(g_lostOnce, [d] {
        const std::string message = std::string("Loopdeck lost its connection to the X server ") +
                                    DisplayString(d) + " and ends.";
        X11Services::ConnectionLost onLost;
        {
            std::lock_guard lock(g_lostMutex);
            onLost = g_onLost;
        }
        if (onLost) {
            onLost(message);
        } else {
            std::fprintf(stderr, "%s\n", message.c_str());
            std::_Exit(1);
        }
    });
    // Returning leaves the connection marked broken: Xlib calls on it return
    // at once, and the thread that noticed goes on until it sees `lost`.
}

} // namespace

X11Services::Impl::~Impl() {
    if (lastResort) {
        int fd = ConnectionNumber(lastResort.get());
        g_held.fd.compare_exchange_strong(fd, -1);
    }
    if (thread.joinable()) {
        stopping.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
        thread.join();
    }
    if (wakeFd >= 0) {
        ::close(wakeFd);
    }
    if (!lost.load() && synth) {
        // Keys still held on lent keycodes: let go of them and give the
        // keycodes back, so no key stays down and the keymap is as it was.
        for (const auto& lent : lentKeycode) {
            if (const unsigned keycode = lent.load(); keycode != 0) {
                XTestFakeKeyEvent(synth.get(), keycode, False, CurrentTime);
                GiveBack(keycode);
            }
        }
        XSync(synth.get(), False);
    }
    if (sound != nullptr) {
        ca_context_destroy(sound);
    }
    if (lost.load()) {
        // A broken connection cannot be closed: Xlib would wait for the
        // thread that was reading when it broke. The program is ending.
        input.release();
        synth.release();
        lastResort.release();
    }
}

void X11Services::Impl::ResolveKeymap() {
    Display* d = input.get();
    const x11::KeyMapping mapping = ReadMapping(d);
    numLockMask = NumLockMask(d, mapping);
    XkbStateRec state{};
    if (XkbGetState(d, XkbUseCoreKbd, &state) == Success) {
        numLock.store((state.locked_mods & numLockMask) != 0);
        xkbGroup = state.group;
    }
    auto resolved = std::make_shared<const KeyTable>(mapping, ReadKeyboardLayout(d, xkbGroup));
    {
        std::lock_guard lock(tableMutex);
        table = std::move(resolved);
    }
    resolutions.fetch_add(1);
}

void X11Services::Impl::Resync() {
    // Events the server sent before it answered a request are part of that
    // answer; the latch tells them apart by their serial.
    Display* d = input.get();
    std::array<std::uint8_t, 32> keymap{};
    const std::uint64_t keySerial = NextRequest(d);
    XQueryKeymap(d, reinterpret_cast<char*>(keymap.data()));
    latch.ResyncKeys(keymap, keySerial);

    Window root = 0, child = 0;
    double rootX = 0, rootY = 0, winX = 0, winY = 0;
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    const std::uint64_t buttonSerial = NextRequest(d);
    if (XIQueryPointer(d, pointerId, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &winX,
                       &winY, &buttons, &mods, &group)) {
        std::uint32_t mask = 0;
        for (int b = 0; b < 32 && b / 8 < buttons.mask_len; ++b) {
            if (XIMaskIsSet(buttons.mask, b)) {
                mask |= 1u << b;
            }
        }
        latch.ResyncButtons(mask, buttonSerial);
    }
    XFree(buttons.mask);
}

void X11Services::Impl::HandleEvent(XEvent& event, bool& keymapPending,
                                    Clock::time_point& firstChange, Clock::time_point& lastChange) {
    auto keymapChanged = [&] {
        const auto now = Clock::now();
        if (!keymapPending) {
            firstChange = now;
        }
        keymapPending = true;
        lastChange = now;
    };
    Display* d = input.get();
    if (event.xcookie.type == GenericEvent && event.xcookie.extension == xiOpcode &&
        XGetEventData(d, &event.xcookie)) {
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        const bool press = raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawButtonPress;
        bool doubt = false;
        if (raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawKeyRelease) {
            const auto keycode = static_cast<unsigned>(raw->detail);
            std::lock_guard lock(tableMutex);
            const auto codes = table->CodesOf(keycode, numLock.load());
            const KeyCode lent = keycode < 256 ? lentCode[keycode].load() : 0;
            std::array<KeyCode, KeyTable::kMaxPerEntry + 1> all{};
            std::copy(codes.begin(), codes.end(), all.begin());
            all[codes.size()] = lent;
            doubt = latch.KeyEvent(keycode, press, raw->serial,
                                   std::span(all.data(), codes.size() + (lent != 0 ? 1 : 0)));
            if (!press && lent != 0 && lentKeycode[lent].load() != keycode) {
                // Given back: it stood for its code until this release, which
                // may come long after the give-back of a quick tap.
                lentCode[keycode].store(0);
            }
        } else if (raw->evtype == XI_RawButtonPress || raw->evtype == XI_RawButtonRelease) {
            if (press && raw->detail >= 4 && raw->detail <= 7 && watching.load()) {
                WheelTurn turn;
                turn.horizontal = raw->detail >= 6;
                turn.amount = raw->detail == 4 || raw->detail == 7 ? CWheelNotches::kNotch
                                                                   : -CWheelNotches::kNotch;
                // The engine's clock (TickCount): the steady clock in 32 bits.
                turn.tick = static_cast<std::uint32_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        Clock::now().time_since_epoch())
                        .count());
                std::lock_guard wheelLock(wheelMutex);
                wheelTurns.push_back(turn);
            }
            doubt = latch.ButtonEvent(static_cast<unsigned>(raw->detail), press, raw->serial,
                                      CodesOfButton(static_cast<unsigned>(raw->detail)));
        }
        XFreeEventData(d, &event.xcookie);
        if (doubt) {
            Resync();
        }
        eventsSeen.fetch_add(1);
        // After the latch and the count: the tick finds the event in both.
        if (const unsigned id = inputTickId.exchange(0); id != 0) {
            std::lock_guard lock(inputTickMutex);
            if (inputTick) {
                inputTick(id);
            }
        }
        return;
    }
    if (event.type == xkbEventBase) {
        const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (xkb.any.xkb_type == XkbStateNotify) {
            numLock.store((xkb.state.locked_mods & numLockMask) != 0);
            if (xkb.state.group != xkbGroup) {
                keymapChanged(); // another layout: its table for the typing block
            }
        } else if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify) {
            keymapChanged();
        }
    } else if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request != MappingPointer) {
            keymapChanged();
        }
    }
}

void X11Services::Impl::Run() {
    Display* d = input.get();
    bool keymapPending = false;
    Clock::time_point firstChange, lastChange;
    while (!stopping.load() && !lost.load()) {
        while (!lost.load() && XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            HandleEvent(event, keymapPending, firstChange, lastChange);
        }
        if (lost.load()) {
            break;
        }
        int timeoutMs = -1;
        if (keymapPending) {
            const auto now = Clock::now();
            if (now - lastChange >= kKeymapQuiet || now - firstChange >= kKeymapLatest) {
                keymapPending = false;
                ResolveKeymap();
                continue;
            }
            const auto due = std::min(lastChange + kKeymapQuiet, firstChange + kKeymapLatest);
            timeoutMs =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
        }
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        ::poll(fds, 2, timeoutMs);
    }
}

bool X11Services::Impl::Sent(Status status) {
    if (status == 0 && !lost.load())
        OnConnectionLost(synth.get(), &lost);
    return !lost.load();
}

unsigned X11Services::Impl::LendKeycode(KeyCode code) {
    // No key carries the code's keysym: bind it to a keycode that carries
    // nothing, from the top of the range (xdotool takes its spares from the
    // bottom), until the key is let go again.
    const auto syms = x11::KeysymsOfCode(code);
    if (syms.empty()) {
        return 0;
    }
    Display* d = synth.get();
    const x11::KeyMapping mapping = ReadMapping(d);
    for (int kc = mapping.maxKeycode; kc >= mapping.minKeycode; --kc) {
        if (!mapping.IsEmpty(kc)) {
            continue;
        }
        KeySym pair[2] = {syms[0], syms[0]}; // the same unshifted and shifted
        XChangeKeyboardMapping(d, kc, 2, pair, 1);
        XSync(d, False);
        return static_cast<unsigned>(kc);
    }
    return 0;
}

void X11Services::Impl::GiveBack(unsigned keycode) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(synth.get(), static_cast<int>(keycode), 2, none, 1);
}

X11Services::X11Services() : m_impl(std::make_unique<Impl>()) {}
X11Services::~X11Services() = default;

void X11Services::SetConnectionLostHandler(ConnectionLost onLost) {
    std::lock_guard lock(g_lostMutex);
    g_onLost = std::move(onLost);
}

std::unique_ptr<X11Services> X11Services::Open(const char* displayName, std::string& error) {
    XInitThreads();
    XSetIOErrorHandler(QuietIoError);
    x11::SessionFacts facts;
    facts.waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    facts.sessionType = std::getenv("XDG_SESSION_TYPE");
    DisplayPtr input(XOpenDisplay(displayName));
    if (!input) {
        error = x11::SessionProblem(facts); // no X server: a Wayland session says so
        if (error.empty()) {
            const std::string name = XDisplayName(displayName);
            error = name.empty() ? "Loopdeck needs an X display, and DISPLAY is not set."
                                 : "Loopdeck cannot open the X display \"" + name + "\".";
        }
        return nullptr;
    }
    Display* d = input.get();
    facts.displayOpened = true;
    int opcode = 0, eventBase = 0, errorBase = 0;
    facts.xwayland = XQueryExtension(d, "XWAYLAND", &opcode, &eventBase, &errorBase);
    int xiOpcode = 0;
    if (XQueryExtension(d, "XInputExtension", &xiOpcode, &eventBase, &errorBase)) {
        int major = 2, minor = 2;
        facts.xinput21 = XIQueryVersion(d, &major, &minor) == Success &&
                         (major > 2 || (major == 2 && minor >= 1));
    }
    if (facts.xinput21) {
        int count = 0;
        if (XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count); devices != nullptr) {
            for (int i = 0; i < count; ++i) {
                facts.devices.emplace_back(devices[i].name != nullptr ? devices[i].name : "");
            }
            XIFreeDeviceInfo(devices);
        }
    }
    int majorTest = 0, minorTest = 0;
    facts.xtest = XTestQueryExtension(d, &eventBase, &errorBase, &majorTest, &minorTest);
    int xkbOpcode = 0, xkbEventBase = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    const bool xkb =
        XkbQueryExtension(d, &xkbOpcode, &xkbEventBase, &errorBase, &xkbMajor, &xkbMinor);
    error = x11::SessionProblem(facts);
    if (error.empty() && !xkb) {
        error = "Loopdeck needs the X server's XKEYBOARD extension.";
    }
    if (!error.empty()) {
        return nullptr;
    }
    DisplayPtr synth(XOpenDisplay(DisplayString(d)));
    if (!synth) {
        error = std::string("Loopdeck cannot open a second connection to the X display ") +
                DisplayString(d) + ".";
        return nullptr;
    }

    // Opened now, while the program is sound, for the releases that a dying
    // process sends: its bytes are written raw, never through Xlib.
    DisplayPtr lastResort(XOpenDisplay(DisplayString(d)));
    int xtestOpcode = 0;
    if (!lastResort || !XQueryExtension(lastResort.get(), "XTEST", &xtestOpcode, &eventBase,
                                        &errorBase)) {
        error = std::string("Loopdeck cannot open a third connection to the X display ") +
                DisplayString(d) + ".";
        return nullptr;
    }
    XSync(lastResort.get(), False);

    std::unique_ptr<X11Services> services(new X11Services());
    Impl& impl = *services->m_impl;
    impl.input = std::move(input);
    impl.synth = std::move(synth);
    impl.lastResort = std::move(lastResort);
    g_held.xtestOpcode.store(static_cast<std::uint8_t>(xtestOpcode));
    g_held.fd.store(ConnectionNumber(impl.lastResort.get()));
    impl.xiOpcode = xiOpcode;
    impl.xkbEventBase = xkbEventBase;
    XSetIOErrorExitHandler(impl.input.get(), OnConnectionLost, &impl.lost);
    XSetIOErrorExitHandler(impl.synth.get(), OnConnectionLost, &impl.lost);
    XSetIOErrorExitHandler(impl.lastResort.get(), OnConnectionLost, &impl.lost);

    // Raw events only, and only on the root window: they reach us whoever has
    // the focus or a grab, and selecting the ordinary key events there would
    // take them from other clients.
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> mask{};
    XISetMask(mask.data(), XI_RawKeyPress);
    XISetMask(mask.data(), XI_RawKeyRelease);
    XISetMask(mask.data(), XI_RawButtonPress);
    XISetMask(mask.data(), XI_RawButtonRelease);
    XIEventMask eventMask{XIAllMasterDevices, static_cast<int>(mask.size()), mask.data()};
    XISelectEvents(d, DefaultRootWindow(d), &eventMask, 1);
    XkbSelectEvents(d, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                    XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
    XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask | XkbGroupStateMask,
                          XkbModifierLockMask | XkbGroupStateMask);
    XIGetClientPointer(d, None, &impl.pointerId);
    impl.ResolveKeymap();
    impl.Resync(); // keys held at start read down, as on Windows

    x11::QuietAlsaErrors();
    if (ca_context_create(&impl.sound) == CA_SUCCESS) {
        ca_context_change_props(impl.sound, CA_PROP_APPLICATION_NAME, "Loopdeck",
                                CA_PROP_APPLICATION_ID, "loopdeck", nullptr);
    } else {
        impl.sound = nullptr;
    }

    impl.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl.wakeFd < 0) {
        error = "Loopdeck cannot create its input thread's wake-up descriptor.";
        return nullptr;
    }
    impl.thread = std::thread([&impl] { impl.Run(); });
    return services;
}

void X11Services::SetTimerBackend(TimerStart start, TimerStop stop, TimerStartAt startAt) {
    m_impl->timerStart = std::move(start);
    m_impl->timerStop = std::move(stop);
    m_impl->timerStartAt = std::move(startAt);
}

void X11Services::SetPauseBackend(Pause pause) {
    m_impl->pause = std::move(pause);
}

void X11Services::SetInputTickBackend(InputTick tick) {
    std::lock_guard lock(m_impl->inputTickMutex);
    m_impl->inputTick = std::move(tick);
}

void X11Services::TickOnInput(unsigned id, bool on) {
    if (on) {
        m_impl->inputTickId.store(id);
    } else {
        m_impl->inputTickId.compare_exchange_strong(id, 0);
    }
}

void X11Services::SetBeepHook(BeepHook hook) {
    m_impl->beepHook = std::move(hook);
}

std::uint64_t X11Services::InputEventsSeen() const {
    return m_impl->eventsSeen.load();
}

bool X11Services::InputSinceLastCheck() {
    // Raw key and button events, the user's and XTest's alike; pointer
    // motion is not watched, and no hotkey needs it.
    const std::uint64_t seen = m_impl->eventsSeen.load();
    const bool arrived = seen != m_eventsAtLastCheck;
    m_eventsAtLastCheck = seen;
    return arrived;
}

std::uint64_t X11Services::KeymapResolutions() const {
    return m_impl->resolutions.load();
}

std::uint16_t X11Services::KeyState(KeyCode code) {
    if (code == 0 || m_impl->lost.load()) {
        return 0;
    }
    std::lock_guard lock(m_impl->tableMutex);
    const auto keycodes = m_impl->table->KeycodesOf(code, m_impl->numLock.load());
    const std::uint8_t lent = m_impl->lentKeycode[code].load();
    if (lent == 0) {
        return m_impl->latch.State(code, keycodes, x11::ButtonOfCode(code));
    }
    std::array<std::uint8_t, KeyTable::kMaxPerEntry + 1> all{};
    std::copy(keycodes.begin(), keycodes.end(), all.begin());
    all[keycodes.size()] = lent;
    return m_impl->latch.State(code, std::span(all.data(), keycodes.size() + 1),
                               x11::ButtonOfCode(code));
}

Point X11Services::CursorPos() {
    std::lock_guard lock(m_impl->synthMutex);
    if (m_impl->lost.load()) {
        return {};
    }
    Display* d = m_impl->synth.get();
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    return {rootX, rootY};
}

void X11Services::MoveCursor(Point at) {
    SendMouseMove(at);
}

bool X11Services::SendMouseMove(Point to) {
    std::lock_guard lock(m_impl->synthMutex);
    if (m_impl->lost.load()) {
        return false;
    }
    // A fake motion, not a warp: it reaches other clients as input (a warp
    // makes no raw motion), and the sync puts the cursor in place before the
    // button event that follows.
    const Status status =
        XTestFakeMotionEvent(m_impl->synth.get(), -1, to.x, to.y, CurrentTime);
    XSync(m_impl->synth.get(), False);
    return m_impl->Sent(status);
}

bool X11Services::SendMouseButton(std::uint32_t buttonFlag, Point) {
    const KeyCode code = ButtonOfFlag(buttonFlag);
    if (code == 0)
        return true;
    const unsigned button = x11::ButtonOfCode(code);
    const bool press = buttonFlag == ButtonFlag(code, true);
    std::lock_guard lock(m_impl->synthMutex);
    if (m_impl->lost.load()) {
        return false;
    }
    // Marked held before the press goes out and free after the release has:
    // a release too many does nothing, one too few leaves the button down.
    if (press && button < g_held.buttons.size())
        g_held.buttons[button].store(1);
    const Status status =
        XTestFakeButtonEvent(m_impl->synth.get(), button, press ? True : False, CurrentTime);
    XFlush(m_impl->synth.get());
    if (!press && button < g_held.buttons.size())
        g_held.buttons[button].store(0);
    return m_impl->Sent(status);
}

bool X11Services::SendMouseWheel(bool horizontal, std::int32_t amount, Point at) {
    std::lock_guard lock(m_impl->synthMutex);
    if (m_impl->lost.load()) {
        return false;
    }
    const std::int32_t notches =
        (horizontal ? m_impl->sentHorizontal : m_impl->sentVertical).Add(amount);
    if (notches == 0) {
        return true;
    }
    const unsigned button = horizontal ? (notches > 0 ? 7 : 6) : (notches > 0 ? 4 : 5);
    Display* d = m_impl->synth.get();
    Status status = XTestFakeMotionEvent(d, -1, at.x, at.y, CurrentTime);
    for (std::int32_t i = 0; i < std::abs(notches) && status != 0; ++i) {
        status = XTestFakeButtonEvent(d, button, True, CurrentTime);
        if (status != 0)
            status = XTestFakeButtonEvent(d, button, False, CurrentTime);
    }
    XFlush(d);
    return m_impl->Sent(status);
}

void X11Services::WatchInputEvents(bool on) {
    std::lock_guard lock(m_impl->wheelMutex);
    m_impl->watching.store(on);
    m_impl->wheelTurns.clear();
}

bool X11Services::TakeWheelTurn(WheelTurn& turn) {
    {
        std::lock_guard lock(m_impl->wheelMutex);
        if (m_impl->wheelTurns.empty()) {
            return false;
        }
        turn = m_impl->wheelTurns.front();
        m_impl->wheelTurns.erase(m_impl->wheelTurns.begin());
    }
    // A raw event carries no position: the pointer's, as the tick finds it.
    turn.at = CursorPos();
    return true;
}

bool X11Services::SendKey(KeyCode code, bool release) {
    std::shared_ptr<const KeyTable> table;
    {
        std::lock_guard lock(m_impl->tableMutex);
        table = m_impl->table;
    }
    std::lock_guard lock(m_impl->synthMutex);
    if (m_impl->lost.load()) {
        return false;
    }
    const unsigned lent = m_impl->lentKeycode[code].load();
    // A key's release goes to the keycode that its press went to. Num Lock
    // (the default setup key) or the layout group may have changed the key
    // table in between; a release looked up afresh would go to another
    // keycode or none, and the pressed keycode would stay down in the server
    // until the program ends. A stop's releases come this way too.
    unsigned keycode = m_impl->pressedKeycode[code];
    if (keycode == 0)
        keycode = lent;
    if (keycode == 0) {
        const auto keycodes = table->KeycodesOf(code, m_impl->numLock.load());
        if (!keycodes.empty()) {
            keycode = keycodes[0];
        } else if (!release) {
            keycode = m_impl->LendKeycode(code);
            if (keycode != 0) {
                m_impl->lentCode[keycode].store(code);
                m_impl->lentKeycode[code].store(static_cast<std::uint8_t>(keycode));
            }
        }
    }
    if (keycode == 0) {
        return true; // a mouse button, a code without a keysym, or a release of nothing held
    }
    Display* d = m_impl->synth.get();
    if (!release)
        g_held.keys[keycode & 0xFF].store(1);
    m_impl->pressedKeycode[code] = release ? 0 : static_cast<std::uint8_t>(keycode);
    const Status status = XTestFakeKeyEvent(d, keycode, release ? False : True, CurrentTime);
    if (release && lent != 0 && keycode == lent) {
        XSync(d, False);
        m_impl->GiveBack(lent);
        m_impl->lentKeycode[code].store(0); // lentCode waits for the release's raw event
    }
    XFlush(d);
    if (release)
        g_held.keys[keycode & 0xFF].store(0);
    return m_impl->Sent(status);
}

void X11Services::ReleaseHeldInputNow() noexcept {
    const int fd = g_held.fd.load();
    if (fd < 0)
        return;
    const std::uint8_t opcode = g_held.xtestOpcode.load();
    std::uint8_t request[x11::kFakeInputSize];
    bool sent = false;
    for (std::size_t keycode = 0; keycode < g_held.keys.size(); ++keycode) {
        if (g_held.keys[keycode].exchange(0) != 0) {
            x11::EncodeFakeRelease(request, opcode, true, static_cast<std::uint8_t>(keycode));
            WriteAll(fd, request, sizeof request);
            sent = true;
        }
    }
    for (std::size_t button = 0; button < g_held.buttons.size(); ++button) {
        if (g_held.buttons[button].exchange(0) != 0) {
            x11::EncodeFakeRelease(request, opcode, false, static_cast<std::uint8_t>(button));
            WriteAll(fd, request, sizeof request);
            sent = true;
        }
    }
    if (sent)
        AwaitServer(fd);
}

std::uint32_t X11Services::TickCount() {
    using namespace std::chrono;
    // Truncated to 32 bits it wraps as the Windows tick count does.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void X11Services::StartTimer(unsigned id, std::uint32_t intervalMs) {
    if (m_impl->timerStart) {
        m_impl->timerStart(id, intervalMs);
    }
}

void X11Services::StartTimerAt(unsigned id, std::uint32_t dueTick) {
    using namespace std::chrono;
    // The clock's millisecond `dueTick` begins on the steady clock where the
    // tick count, its milliseconds truncated to 32 bits, reaches it.
    const auto now = steady_clock::now();
    const auto nowMs = duration_cast<milliseconds>(now.time_since_epoch());
    const auto ahead = static_cast<std::int32_t>(dueTick - static_cast<std::uint32_t>(nowMs.count()));
    const steady_clock::time_point moment{nowMs + milliseconds(ahead)};
    const std::uint32_t intervalMs = ahead > 0 ? static_cast<std::uint32_t>(ahead) : 0;
    if (m_impl->timerStartAt) {
        m_impl->timerStartAt(id, moment, intervalMs);
    } else {
        StartTimer(id, intervalMs);
    }
}

void X11Services::StopTimer(unsigned id) {
    if (m_impl->timerStop) {
        m_impl->timerStop(id);
    }
}

void X11Services::PlayBeep(Beep kind) {
    const char* id = x11::BeepEventId(kind);
    const int played = m_impl->sound != nullptr
                           ? ca_context_play(m_impl->sound, 0, CA_PROP_EVENT_ID, id, nullptr)
                           : CA_ERROR_NODRIVER;
    const bool sounded = played == CA_SUCCESS;
    // A theme without the sound is no missing device.
    const std::string notice =
        m_impl->soundNotice.AfterBeep(!sounded && played != CA_ERROR_NOTFOUND);
    if (!notice.empty())
        std::fputs(notice.c_str(), stderr);
    if (!sounded) {
        // No sound system or no theme: the X bell, named after the event so
        // a bell handler (and a test) can still tell the kinds apart.
        std::lock_guard lock(m_impl->synthMutex);
        if (!m_impl->lost.load()) {
            Display* d = m_impl->synth.get();
            XkbBell(d, None, 0, XInternAtom(d, id, False));
            XFlush(d);
        }
    }
    if (m_impl->beepHook) {
        m_impl->beepHook(kind, id, sounded);
    }
}

void X11Services::PauseBetweenPolls() {
    if (m_impl->pause) {
        m_impl->pause();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace loopdeck
