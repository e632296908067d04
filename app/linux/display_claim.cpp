/*
 * Holds an X selection as a mark that this process owns the display, and reports when the mark is
 * lost. Claim opens a connection of its own, looks for an existing owner, creates a window to own
 * the selection, obtains a server time through that window and then takes the selection. Only
 * after that does a socket notifier hand the connection's events to ReadEvents on the event loop.
 * The connection, window and selection atom live as long as the object, so the claim ends with it.
 */
#include "app/linux/display_claim.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include <xcb/xcb.h>

namespace loopdeck {

namespace {

// Who holds the claim, on the owner's window, for the message of a later
// start: "user NAME, process PID".
constexpr char kOwnerProperty[] = "_LOOPDECK_OWNER";

// xcb allocates its replies with malloc, so they have to go back through free and not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE here means
// that the request failed.
xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// A failed request looks the same as a selection without an owner. Claim's final check compares
// with its own window, so there a failure counts as not having the claim.
xcb_window_t SelectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
    const Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
}

// The length 256 counts 32-bit units, so at most 1024 bytes are read. A property that does not
// exist comes back with format 0 and gives an empty text, which makes Claim leave the owner out of
// its message.
QString OwnerText(xcb_connection_t* c, xcb_window_t owner, xcb_atom_t property) {
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, owner, property, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!reply || reply->format != 8)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

// Falls back to the number, such as "uid 1000", when the user database has no entry or the lookup
// fails.
QString UserName() {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return QString::fromLocal8Bit(entry.pw_name);
    return QStringLiteral("uid %1").arg(::getuid());
}

} // namespace

CDisplayClaim::CDisplayClaim(QObject* parent) : QObject(parent) {}

// The notifier watches the connection's descriptor, so it has to go before the disconnect closes
// that descriptor.
CDisplayClaim::~CDisplayClaim() {
    delete m_notifier;
    if (m_connection != nullptr)
        xcb_disconnect(m_connection); // the server gives the selection up with it
}

bool CDisplayClaim::Claim(QString& error) {
    const char* displayName = std::getenv("DISPLAY");
    const QString display = QString::fromLocal8Bit(displayName != nullptr ? displayName : "");
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, never null. The error has to be asked for,
    // and the destructor disconnects a failed connection as well.
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection) != 0) {
        error = QStringLiteral("Loopdeck cannot open the X display \"%1\".").arg(display);
        return false;
    }
    xcb_connection_t* c = m_connection;
    m_selection = InternAtom(c, SelectionName());
    const xcb_atom_t ownerProperty = InternAtom(c, kOwnerProperty);
    if (m_selection == XCB_ATOM_NONE || ownerProperty == XCB_ATOM_NONE) {
        error = QStringLiteral("Loopdeck cannot ask the X display %1 for its claim.").arg(display);
        return false;
    }

    // Taken over from nobody: a copy that runs keeps it.
    if (const xcb_window_t owner = SelectionOwner(c, m_selection); owner != XCB_WINDOW_NONE) {
        const QString who = OwnerText(c, owner, ownerProperty);
        error = who.isEmpty()
                    ? QStringLiteral("Loopdeck already runs on display %1.").arg(display)
                    : QStringLiteral("Loopdeck already runs on display %1 (%2).").arg(display, who);
        return false;
    }

    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The window is never mapped. It exists to own the selection, to carry the owner's text and to
    // receive the PropertyNotify, which is why it must select property changes when it is created.
    m_window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    // Writing the owner's name makes the server send a PropertyNotify with
    // its time: the claim is made at a server time, as the conventions ask,
    // never at CurrentTime.
    const QByteArray who =
        QStringLiteral("user %1, process %2").arg(UserName()).arg(::getpid()).toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, ownerProperty, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(who.size()), who.constData());
    xcb_flush(c);
    // XCB_CURRENT_TIME doubles as "no time received". The wait returns null when the connection
    // breaks, the loop ends with the value unchanged, and the test below reports the loss.
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        // The mask strips the top bit, which marks events sent by another client, and leaves the
        // plain event type.
        const bool found = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                           reinterpret_cast<xcb_property_notify_event_t*>(event)->window == m_window;
        if (found)
            time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (found)
            break;
    }
    if (time == XCB_CURRENT_TIME) {
        error = QStringLiteral("Loopdeck lost the X display %1 while claiming it.").arg(display);
        return false;
    }
    xcb_set_selection_owner(c, m_window, m_selection, time);
    // The claim counts only once the server says it is ours: another copy
    // may have claimed the display a moment before.
    if (SelectionOwner(c, m_selection) != m_window) {
        error = QStringLiteral("Loopdeck has just been started on display %1 by another user or "
                               "session.")
                    .arg(display);
        return false;
    }

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CDisplayClaim::ReadEvents);
    return true;
}

void CDisplayClaim::ReadEvents() {
    xcb_connection_t* c = m_connection;
    // One wake-up of the notifier may bring in several events, so the queue is drained until it is
    // empty.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        const auto type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_CLEAR &&
            reinterpret_cast<xcb_selection_clear_event_t*>(event)->selection == m_selection) {
            // Disabled before the signal goes out, so that later traffic on the connection does
            // not call this method again after the claim is lost.
            m_notifier->setEnabled(false);
            std::free(event);
            emit Lost();
            return;
        }
        if (type == XCB_SELECTION_REQUEST) {
            // The claim converts to nothing: the requestor gets a refusal
            // instead of waiting for an answer.
            const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            xcb_selection_notify_event_t refusal{};
            refusal.response_type = XCB_SELECTION_NOTIFY;
            refusal.time = request->time;
            refusal.requestor = request->requestor;
            refusal.selection = request->selection;
            refusal.target = request->target;
            refusal.property = XCB_ATOM_NONE;
            xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&refusal));
            xcb_flush(c);
        }
        std::free(event);
    }
    // A broken connection's socket stays readable, so an enabled notifier would keep firing
    // without end.
    if (xcb_connection_has_error(c) != 0)
        m_notifier->setEnabled(false); // the display is gone; the X services say so
}

} // namespace loopdeck
