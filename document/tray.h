// Loopdeck's icon in the notification area, the same on both editions: the
// picture that shows the mode, the tip, the menu with its items' states, and
// when the icon must be drawn again. The editions draw it and pass its clicks
// and its menu to CFlows (StopForTray, BeginTrayMenu and EndTrayMenu); they decide nothing.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace loopdeck {

// One picture per mode as ModeOf tells them apart; Defining and Recording
// share one. The pictures differ by shape at 16 x 16 pixels (the program's
// loop, a record dot, a play triangle, a barred circle), not by colour alone.
enum class TrayPicture { Idle, Recording, Playing, HotkeysOff };
TrayPicture TrayPictureOf(int mode);

// The tip is the status line. Windows holds at most 127 UTF-16 units of it
// (NOTIFYICONDATA's szTip, its terminating 0 aside): a longer line is cut at
// a word and ends in "...", on both editions alike.
constexpr std::size_t kTrayTipUnits = 127;
std::string TrayTip(const std::string& status);

// The menu's items, in order.
enum class TrayCommand { None, Show, Hotkeys, Exit };
struct TrayMenuItem {
    TrayCommand command;
    const char* text;
    bool enabled;
    bool checked;
};
using TrayMenuItems = std::array<TrayMenuItem, 3>;
// "Show Loopdeck" always; "Hotkeys on", checked while they are on, and
// "Exit" only while no flow runs: a question or a pick that is open decides
// first (the command would be dropped), and "Show Loopdeck" brings it forward.
TrayMenuItems TrayMenu(bool hotkeysOn, bool flowRunning);

// What the icon shows, and what changed since it was last drawn. The
// editions ask where their window refreshes after the engine's ticks and
// commands, so the icon follows a change of mode as fast as the status line
// does and costs no wake-up of its own while nothing changes.
class CTrayState {
public:
    struct Change {
        bool picture = false;
        bool tip = false;
        bool Any() const { return picture || tip; }
    };
    // The mode (ModeOf) and the status line as they are now.
    Change Update(int mode, const std::string& status);
    // The icon was added anew (the notification area came back): the next
    // Update draws everything.
    void Forget() { m_drawn = false; }
    TrayPicture Picture() const { return m_picture; }
    const std::string& Tip() const { return m_tip; }

private:
    bool m_drawn = false;
    TrayPicture m_picture = TrayPicture::Idle;
    std::string m_tip;
};

} // namespace loopdeck
