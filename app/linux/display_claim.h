// One copy of the program per X display, whoever starts it. The first copy
// owns the display's selection _LOOPDECK_S0 on a connection of its own; the
// X server ends that ownership when the connection closes, after a crash or
// a kill -9 too, so no stale claim is ever left behind. A later start, of
// any user, finds the selection owned and refuses.
//
// The per-user hand-over of a worksheet to the running copy
// (single_copy.h) comes first: a second start of the same user hands its
// request over and ends before it asks for the display.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

struct xcb_connection_t;
class QSocketNotifier;

namespace loopdeck {

class CDisplayClaim : public QObject {
    Q_OBJECT
public:
    explicit CDisplayClaim(QObject* parent = nullptr);
    ~CDisplayClaim() override;

    // Claims the display that $DISPLAY names. False with a message for the
    // user when another copy holds it or the display does not answer.
    bool Claim(QString& error);

    // The selection's name.
    static const char* SelectionName() { return "_LOOPDECK_S0"; }

signals:
    // Another client has taken the selection: the display is no longer ours.
    void Lost();

private:
    void ReadEvents();

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_window = 0;
    std::uint32_t m_selection = 0;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace loopdeck
