#include "document/tray.h"

#include <cstdint>

namespace loopdeck {

TrayPicture TrayPictureOf(int mode) {
    constexpr TrayPicture kPictures[] = {TrayPicture::Idle, TrayPicture::Recording,
                                         TrayPicture::Recording, TrayPicture::Playing,
                                         TrayPicture::HotkeysOff};
    return mode > 0 && mode < 5 ? kPictures[mode] : TrayPicture::Idle;
}

std::string TrayTip(const std::string& status) {
    constexpr std::size_t kRoom = kTrayTipUnits - 3; // for the "..."
    std::size_t units = 0;
    std::size_t fits = 0; // the bytes before this character fit with the "..."
    std::size_t word = 0; // the bytes before the last blank that fits
    for (std::size_t i = 0; i < status.size(); ++i) {
        const auto byte = static_cast<unsigned char>(status[i]);
        if ((byte & 0xC0) == 0x80)
            continue; // within a character: never cut there
        if (units <= kRoom) {
            fits = i;
            if (byte == ' ')
                word = i;
        }
        // Beyond the Basic Multilingual Plane a character takes two units.
        units += byte >= 0xF0 ? 2 : 1;
        if (units > kTrayTipUnits)
            return status.substr(0, word > 0 ? word : fits) + "...";
    }
    return status;
}

TrayMenuItems TrayMenu(bool hotkeysOn, bool flowRunning) {
    return {{
        {TrayCommand::Show, "Show Loopdeck", true, false},
        {TrayCommand::Hotkeys, "Hotkeys on", !flowRunning, hotkeysOn},
        {TrayCommand::Exit, "Exit", !flowRunning, false},
    }};
}

CTrayState::Change CTrayState::Update(int mode, const std::string& status) {
    Change change;
    const TrayPicture picture = TrayPictureOf(mode);
    if (!m_drawn || picture != m_picture) {
        m_picture = picture;
        change.picture = true;
    }
    std::string tip = TrayTip(status);
    if (!m_drawn || tip != m_tip) {
        m_tip = std::move(tip);
        change.tip = true;
    }
    m_drawn = true;
    return change;
}

} // namespace loopdeck
